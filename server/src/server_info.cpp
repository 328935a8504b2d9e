#include "korvel/server_info.hpp"
