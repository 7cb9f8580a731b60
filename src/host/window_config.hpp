// The window host's fixed window settings: the product name, the two windows' sizes and the
// update window's background colours.
#pragma once

namespace tessari::host {

inline constexpr char product_name[] = "Tessari";

inline constexpr int main_width = 760;
inline constexpr int main_height = 640;
inline constexpr int main_min_width = 520;
inline constexpr int main_min_height = 460;

inline constexpr int update_width = 360;
inline constexpr int update_height = 176;
inline constexpr char update_dark_background[] = "#191816";
inline constexpr char update_light_background[] = "#ECEDEF";

}  // namespace tessari::host
