// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLabel;

// Gives a label the look of a link (blue, underlined, hand cursor) while it is
// enabled, and the look of a plain disabled label (the style's grey, no
// underline, the arrow cursor) while it is not, following every later change
// of its enabled state. The label's text stays plain, so that the window's
// translation treats it as any caption. Main thread; the helper is owned by
// the label.
void SetLinkLook(QLabel *label);
