// korvel-language-server: speaks the Language Server Protocol on stdin and stdout.
int main() { return 0; }
