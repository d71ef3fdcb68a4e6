// Control identifiers of the PIN dialog resource (prompt_dialog.rc).
#pragma once

#define TEVO_IDC_PROMPT 1001
#define TEVO_IDC_TEXT 1002
