# The site's endpoints built into the program; a configuration file or the
# command line may replace them at run time. Defaults point at the bundled
# simulator, and a program whose settings still do starts it as a demo.
set(TP_SIMULATOR_DOMAIN "trial.localhost:18731")
set(TP_SITE_DOMAIN "${TP_SIMULATOR_DOMAIN}" CACHE STRING "Domain (with port) all default hosts derive from")
set(TP_LOGIN_HOST "login.${TP_SITE_DOMAIN}" CACHE STRING "Host of the login pages")
set(TP_LIST_HOST "list.${TP_SITE_DOMAIN}" CACHE STRING "Host of the trial list pages")
set(TP_DETAIL_HOST "detail.${TP_SITE_DOMAIN}" CACHE STRING "Host of ordinary item pages")
set(TP_BRAND_HOST "brand.${TP_SITE_DOMAIN}" CACHE STRING "Host of brand item pages")
set(TP_PLATINUM_HOST "vip.${TP_SITE_DOMAIN}" CACHE STRING "Host of platinum item pages and applications")
set(TP_SITE_HOME_URL "http://www.${TP_SITE_DOMAIN}/" CACHE STRING "Site home address sent with the account login")
set(TP_COOKIE_SITE_URL "http://${TP_SITE_DOMAIN}" CACHE STRING "Address whose cookies the login window reads")
set(TP_HOME_PAGE_URL "http://www.${TP_SITE_DOMAIN}/" CACHE STRING "Address opened when the main window closes")
set(TP_SESSION_COOKIE "trial_sid" CACHE STRING "Name of the cookie that holds a logged-in member's session")
configure_file(${PROJECT_SOURCE_DIR}/src/site/site_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/site/site_settings.h @ONLY)
