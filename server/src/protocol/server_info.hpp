// The name and version the server announces to editors.
#pragma once

namespace korvel {

inline constexpr const char* kServerName = "Korvel Language Server";
inline constexpr const char* kServerVersion = "2.0.2";

}  // namespace korvel
