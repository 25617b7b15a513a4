// An action sheet's tap dismisses the sheet, then runs the action's handler.
#include "platform/ui/AlertController.h"

#include <gtest/gtest.h>

namespace {

// Index 2 is past the two actions, so the tap is refused and the sheet stays presented. The first
// handler then finds no presented controller, which shows that dismissal runs before the handler.
TEST(AlertController, ATapDismissesFirstThenRunsItsHandler) {
    auto presenter = std::make_shared<ViewController>();
    auto sheet = std::make_shared<AlertController>("Photo", std::nullopt, AlertControllerStyle::actionSheet);
    std::vector<std::string> heard;
    sheet->addAction({"From Photos", AlertActionStyle::defaultStyle, [&] {
                          heard.push_back(presenter->presentedViewController() ? "shown" : "dismissed");
                      }});
    sheet->addAction({"Cancel", AlertActionStyle::cancel, {}});
    presenter->present(sheet, true);
    EXPECT_FALSE(sheet->tapAction(2));
    EXPECT_TRUE(presenter->presentedViewController());
    EXPECT_TRUE(sheet->tapAction(0));
    EXPECT_EQ(heard, std::vector<std::string>{"dismissed"});
    // The same sheet is presented again, since the earlier tap dismissed it.
    presenter->present(sheet, true);
    EXPECT_TRUE(sheet->tapAction(1));  // no handler: only dismissed
    EXPECT_FALSE(presenter->presentedViewController());
}

}  // namespace
