// Kept only for site/item_detail.h, which still includes this path; the
// picture now lives in platform/picture.h. Remove with that include.
#pragma once

#include "platform/picture.h"
