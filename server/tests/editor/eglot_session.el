;;; eglot_session.el --- An editing session in eglot against the server -*- lexical-binding: t -*-

;; Runs in `emacs -Q --batch' (see run_eglot.sh, which gives the server in KORVEL_SERVER). eglot
;; as a user who installed only Debian's elpa-eglot has it, without yasnippet or markdown-mode,
;; announces no snippet support and plain-text hover; the server must then send neither snippets
;; nor Markdown. In a temporary git repository (eglot takes the version-control root as the
;; project) the session opens korvel/schema.korvel, which imports a model from
;; korvel/other.korvel, and checks what the user gets: the project eglot chose, diagnostics in
;; flymake, hover as plain text, completions accepted into the buffer as plain text, a quick fix
;; applied through `eglot-code-actions', the buffer formatted under
;; `eglot-workspace-configuration' with useSpaces, the watcher of schema files that the server
;; registers, and a shutdown that the server answers.
;; Exits 0 when every check holds, 1 otherwise, and 77 (skipped) where eglot is not installed.

(require 'cl-lib)
(require 'subr-x)

(defconst korvel-session-patience 20
  "Seconds to wait for any one answer of the server.")

(defconst korvel-session-root
  (file-name-as-directory (make-temp-file "korvel-eglot-session" t))
  "The temporary project; it is removed at the end.")

;; Nothing of the session is written under the user's home.
(setq user-emacs-directory (expand-file-name ".emacs.d/" korvel-session-root))

(defun korvel-session--newest (package)
  "The directory of the newest version of Debian's elpa PACKAGE, or nil."
  (let ((prefix (format "/usr/share/emacs/site-lisp/elpa/%s-" package)))
    (car (sort (file-expand-wildcards (concat prefix "[0-9]*"))
               (lambda (a b)
                 (version< (string-remove-prefix prefix b) (string-remove-prefix prefix a)))))))

;; Debian's eglot and the project and xref packages it installs beside it, found whatever their
;; versions.
(dolist (package '("eglot" "project" "xref"))
  (when-let ((dir (korvel-session--newest package)))
    (add-to-list 'load-path dir)))

(unless (require 'eglot nil t)
  (delete-directory korvel-session-root t)
  (message "SKIPPED: eglot not found; install eglot (Debian package elpa-eglot) to run this test")
  (kill-emacs 77))

(defconst korvel-session-other
  "model Author {
    id    Integer  @id
    name  String
}
")

;; One unknown type (its quick fix gives `String') and one-space indents, which the formatter
;; replaces.
(defconst korvel-session-main
  "import { Author } from \"./other.korvel\"

config {
 database = \"postgresql\"
 database_url = env(\"DATABASE_URL\")
}

model Book {
 id Integer @id
 title Strng
 author_id Integer
 author Author? @relation(fields: [author_id], references: [id])
}
")

;; After the quick fix and formatting with indentSize 4 and useSpaces: Emacs indents with tabs by
;; default, and eglot sends that as the request's own options.
(defconst korvel-session-formatted
  "import { Author } from \"./other.korvel\"

config {
    database     = \"postgresql\"
    database_url = env(\"DATABASE_URL\")
}

model Book {
    id         Integer  @id
    title      String
    author_id  Integer
    author     Author?  @relation(fields: [author_id], references: [id])
}
")

;; Each row types a line into model Book, just before its closing brace, and completes at its
;; end: the item with the label given, as a user picks it from the list, or without a label the
;; one item that the typed prefix leaves. Then the completed line as the buffer has it.
(defconst korvel-session-completions
  `(("    " "relation"
     "    relation Model? @relation(fields: [model_id], references: [id])")
    ("    editor_id Integer @rel" nil
     ,(concat "    editor_id Integer @relation(fields: [field_id], references: [id], "
              "onDelete: Cascade, onUpdate: Cascade)"))))

(defvar korvel-session-failures 0)

(defun korvel-session-check (what expected actual)
  (unless (equal expected actual)
    (cl-incf korvel-session-failures)
    (message "%s: expected\n%S\nbut got\n%S" what expected actual)))

(defun korvel-session-wait (what condition)
  "Take the server's messages until CONDITION holds; signal an error after the patience."
  (let ((deadline (+ (float-time) korvel-session-patience)))
    (while (and (not (funcall condition)) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (unless (funcall condition)
      (error "No %s within %s seconds" what korvel-session-patience))))

(defun korvel-session-goto (text &optional offset)
  "Put point OFFSET characters into the first occurrence of TEXT."
  (goto-char (point-min))
  (search-forward text)
  (goto-char (+ (match-beginning 0) (or offset 0))))

(defun korvel-session-diagnostics ()
  (sort (mapcar (lambda (d)
                  (format "line %d: %s" (line-number-at-pos (flymake-diagnostic-beg d))
                          (flymake-diagnostic-text d)))
                (flymake-diagnostics))
        #'string<))

(defun korvel-session-hover ()
  "What eglot's eldoc function for hover shows at point."
  (let (shown)
    (eglot-hover-eldoc-function (lambda (info &rest _) (setq shown (or info 'nothing))))
    (korvel-session-wait "hover" (lambda () shown))
    shown))

(defun korvel-session-complete (typed label)
  "Complete at the end of TYPED on a new line before model Book's closing brace.
Answer the completed line and remove it again."
  (goto-char (point-max))
  (search-backward "}")
  (insert typed "\n")
  (backward-char)
  (let ((completion-at-point-functions
         (list (lambda ()
                 (let ((found (eglot-completion-at-point)))
                   (if (not label)
                       found
                     (append found
                             (list :predicate
                                   (lambda (proxy)
                                     (equal label
                                            (plist-get (get-text-property 0 'eglot--lsp-item proxy)
                                                       :label)))))))))))
    (completion-at-point))
  (prog1 (buffer-substring-no-properties (line-beginning-position) (line-end-position))
    (delete-region (line-beginning-position) (1+ (line-end-position)))
    (eglot--signal-textDocument/didChange)))

(defun korvel-session-quick-fix ()
  "Run `eglot-code-actions' at point as from the keyboard, taking the default as RET does.
Answer the titles offered."
  (let (offered)
    (cl-letf (((symbol-function 'completing-read)
               (lambda (_prompt collection _predicate _require-match _initial _history default
                                &rest _)
                 (setq offered (mapcar #'car collection))
                 default)))
      (let ((last-nonmenu-event ?\r))
        (call-interactively #'eglot-code-actions)))
    offered))

(defun korvel-session-run (server-program)
  (call-process "git" nil nil nil "init" "-q" korvel-session-root)
  (make-directory (expand-file-name "korvel" korvel-session-root))
  (with-temp-file (expand-file-name "korvel/other.korvel" korvel-session-root)
    (insert korvel-session-other))
  (with-temp-file (expand-file-name "korvel/schema.korvel" korvel-session-root)
    (insert korvel-session-main))

  ;; The README's set-up, with this build's server.
  (define-derived-mode korvel-mode prog-mode "Korvel")
  (add-to-list 'auto-mode-alist '("\\.korvel\\'" . korvel-mode))
  (add-to-list 'eglot-server-programs `(korvel-mode . (,server-program)))
  (setq-default eglot-workspace-configuration
                '(:korvel.formatter.indentSize 4 :korvel.formatter.useSpaces t))

  (find-file (expand-file-name "korvel/schema.korvel" korvel-session-root))
  (when (or (eglot--snippet-expansion-fn) (fboundp 'gfm-view-mode))
    (error "yasnippet or markdown-mode is loaded; this session needs eglot without them"))
  ;; `eglot-ensure' waits for a command loop that batch Emacs never runs.
  (apply #'eglot (eglot--guess-contact))
  (let ((server (eglot-current-server)))
    (korvel-session-check "project root"
                          (file-truename korvel-session-root)
                          (file-truename (project-root (eglot--project server))))

    (korvel-session-wait "diagnostics" #'flymake-diagnostics)
    (korvel-session-check "diagnostics"
                          '("line 10: korvel [korvel.unknownType]: Unknown type `Strng`.")
                          (korvel-session-diagnostics))

    (korvel-session-goto "Author?" 2)
    (korvel-session-check "hover on Author"
                          "model Author\n\nPersisted model with 2 fields and 0 relations."
                          (korvel-session-hover))

    (pcase-dolist (`(,typed ,label ,line) korvel-session-completions)
      (korvel-session-check (format "completed `%s'" typed) line
                            (korvel-session-complete typed label)))
    (korvel-session-check "buffer after completions" korvel-session-main
                          (buffer-substring-no-properties (point-min) (point-max)))

    (korvel-session-goto "Strng" 2)
    (korvel-session-check "quick fixes offered" '("Replace with `String`")
                          (korvel-session-quick-fix))
    (korvel-session-check "line after the quick fix" " title String"
                          (buffer-substring-no-properties (line-beginning-position)
                                                          (line-end-position)))

    (eglot-format-buffer)
    (korvel-session-check "formatted buffer" korvel-session-formatted
                          (buffer-substring-no-properties (point-min) (point-max)))

    ;; The server asked for a watcher of schema files, and eglot set one up.
    (korvel-session-check "watcher registrations" 1
                          (hash-table-count (eglot--file-watches server)))

    ;; A refused or unanswered shutdown signals an error here.
    (eglot-shutdown server nil korvel-session-patience)
    (korvel-session-check "server running after shutdown" nil (jsonrpc-running-p server))
    (set-buffer-modified-p nil)))

(let ((server-program (and (getenv "KORVEL_SERVER") (expand-file-name (getenv "KORVEL_SERVER")))))
  (condition-case failure
      (unwind-protect
          (progn
            (unless (and server-program (file-executable-p server-program))
              (error "KORVEL_SERVER is not an executable server"))
            (korvel-session-run server-program))
        (delete-directory korvel-session-root t))
    (error
     (cl-incf korvel-session-failures)
     (message "error: %s" (error-message-string failure)))))

(if (> korvel-session-failures 0)
    (kill-emacs 1)
  (message "eglot session: %s as expected"
           "diagnostics, hover, completion, quick fix, formatting and shutdown")
  (kill-emacs 0))

;;; eglot_session.el ends here
