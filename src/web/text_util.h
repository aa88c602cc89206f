// Every text header at once, until each includer names its own.
#pragma once

#include "web/text/clock_text.h"
#include "web/text/codepage.h"
#include "web/text/first_occurrences.h"
#include "web/text/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"
#include "web/text/url.h"
#include "web/text/utf8_to_gbk.h"
