#pragma once

namespace cu
{

// The maker's credit line and home page, shown in the support menu and in every mail's footer.
inline constexpr const char *kMakerCredit = "PLUVEK Voduruzavo";
inline constexpr const char *kMakerHomePage = "https://www.pluvek.example/";

} // namespace cu
