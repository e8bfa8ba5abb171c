// The view's F1 box (app/view/view_shell.h): the usage text, wrapped at a terminal's width and
// indented, joined again into paragraphs for the box to wrap at its own width, a key a line.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/view/view_command.h"
#include "app/view/view_shell.h"

namespace {

using namespace panelhost::view;

TEST(ViewKeysBox, ParagraphsJoinedAndAKeyALine)
{
    struct Case {
        const char* label;
        std::string usage;
        std::string box;
    };
    const Case cases[] = {
        {"a paragraph wrapped for a terminal", "  on a slider: Left/Right one step,\n  Home/End the ends.\n",
         "on a slider: Left/Right one step, Home/End the ends."},
        {"two paragraphs: a sentence's end ends one", "  Tab moves between\n  them.\n  Under the gauge, the trend\n  strip.\n",
         "Tab moves between them.\n\nUnder the gauge, the trend strip."},
        {"keys of a list, one a line, across a wrap", "  F6 pause, F7 one\n  update, F8 sampling, Ctrl+S save, F1 these keys.\n",
         "F6 pause,\nF7 one update,\nF8 sampling,\nCtrl+S save,\nF1 these keys."},
        {"a comma before other words stays", "  Home/End the ends, in an edit box: a value, then Enter.\n",
         "Home/End the ends, in an edit box: a value, then Enter."},
        {"blank lines and the last newline", "\n  one.\n\n  two\n", "one.\n\ntwo"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        const std::string box = keys_for_box(c.usage);
        EXPECT_EQ(box, c.box) << c.label;
    }
    // The real usage text: no line of it is cut where the terminal's wrap fell.
    const std::string box = keys_for_box(panelhost::view_description);
    EXPECT_EQ(box.find("\n  "), std::string::npos) << box;
    EXPECT_NE(box.find("\nF7 one update (while paused),\n"), std::string::npos) << box;
}

}  // namespace
