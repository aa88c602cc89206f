# The site's endpoints built into the program; a configuration file or the
# command line may replace them at run time. Every host and address derives
# from one domain by the program's own rule (Settings::for_domain); a value
# set here replaces the derived one. Defaults point at the bundled simulator,
# and a program whose settings still do starts it as a demo.
set(TP_SIMULATOR_DOMAIN "trial.localhost:18731")
set(TP_SITE_DOMAIN "${TP_SIMULATOR_DOMAIN}" CACHE STRING "Domain (with port) all default hosts derive from")
set(TP_SITE_SCHEME "http" CACHE STRING "Scheme of every address on the site's hosts: http or https")
set(TP_LOGIN_HOST "" CACHE STRING "Host of the login pages (empty: from the domain)")
set(TP_LIST_HOST "" CACHE STRING "Host of the trial list pages (empty: from the domain)")
set(TP_DETAIL_HOST "" CACHE STRING "Host of ordinary item pages (empty: from the domain)")
set(TP_BRAND_HOST "" CACHE STRING "Host of brand item pages (empty: from the domain)")
set(TP_PLATINUM_HOST "" CACHE STRING "Host of platinum item pages and applications (empty: from the domain)")
set(TP_SITE_HOME_URL "" CACHE STRING "Site home address sent with the account login (empty: from the domain)")
set(TP_COOKIE_SITE_URL "" CACHE STRING "Address whose cookies the login window reads (empty: from the domain)")
set(TP_HOME_PAGE_URL "" CACHE STRING "Address opened when the main window closes (empty: from the domain)")
set(TP_SESSION_COOKIE "trial_sid" CACHE STRING "Name of the cookie that holds a logged-in member's session")
set(TP_CA_FILE "" CACHE STRING "PEM file of authorities trusted besides the system's (empty: none)")
if(NOT TP_SITE_SCHEME MATCHES "^https?$")
  message(FATAL_ERROR "TP_SITE_SCHEME must be http or https, not '${TP_SITE_SCHEME}'")
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/site/site_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/site/site_settings.h @ONLY)
