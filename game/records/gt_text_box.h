// `gt_text_box`: the front end's text box and pen, handed to the debug text
// routine; the same record as that routine's cursor (text_cursor).
#pragma once
#include "game/records/text_cursor.h"

using gt_text_box = text_cursor;
