#include "protocol/server_info.hpp"
