/*
 * Tests loading storyboards and image assets from a Bundle rooted at a fresh temporary folder for
 * each test. Each test writes description files into the folder. Storyboard::load then finds a
 * file by plain name and parses it as a JSON object, and instantiateInitialViewController builds a
 * new controller and its view tree from the "initialViewController" entry. Bad names, unreadable
 * files and values of the wrong kind either load nothing or are dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

namespace {

class StoryboardTest : public ::testing::Test {
protected:
    // The folder name joins the run's random seed and the test name so that tests do not share
    // files; the constructor creates the folder and the destructor removes it.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("storyboard-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                    "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The bundle is initialised from folder, so folder must stay declared above it to be set
    // first.
    Bundle bundle{folder};

    StoryboardTest() { std::filesystem::create_directories(folder); }
    ~StoryboardTest() override { std::filesystem::remove_all(folder); }

    // The ofstream is a temporary, so the text is flushed and the file closed when this statement
    // ends, before any load reads it.
    void write(const std::string& file, const std::string& text) { std::ofstream(folder / file) << text; }
};

TEST_F(StoryboardTest, InstantiatesTheInitialViewControllerFromItsDescription) {
    write("LaunchScreen.storyboard", R"({"initialViewController": {"view": {"backgroundColor": "#102030",
        "frame": [0, 0, 390, 844], "subviews": [{"backgroundColor": "#FFF"}, {}]}}})");
    auto storyboard = Storyboard::load("LaunchScreen", bundle);
    ASSERT_TRUE(storyboard);
    auto controller = storyboard->instantiateInitialViewController();
    ASSERT_TRUE(controller);
    auto view = controller->view();
    EXPECT_EQ(view->backgroundColor(), colorFromHex("#102030"));
    EXPECT_EQ(view->frame(), makeRect(0, 0, 390, 844));
    // The second subview is an empty object, yet it still becomes a subview.
    ASSERT_EQ(view->subviews().size(), 2u);
    // The short form "#FFF" must parse to white.
    EXPECT_EQ(view->subviews()[0]->backgroundColor(), Color::white());
    // Every instantiation is a new controller.
    EXPECT_NE(storyboard->instantiateInitialViewController(), controller);
}

TEST_F(StoryboardTest, WhatLoadsNoStoryboardOrNoController) {
    write("Broken.storyboard", "not json");
    write("List.storyboard", "[1, 2]");
    write("Empty.storyboard", "{}");
    write("Odd.storyboard", R"({"initialViewController": {"view": {"frame": [1, "x", 3, 4], "backgroundColor": 7}}})");
    std::filesystem::create_directories(folder / "sub");
    write("sub/Inner.storyboard", "{}");

    // Rejected are a missing file, text that is not JSON, a JSON array, empty and dot names, and
    // any name with a separator, even "sub/Inner", whose file exists.
    for (const char* name : {"Missing", "Broken", "List", "", ".", "..", "sub/Inner", "../x", "a\\b"})
        EXPECT_FALSE(Storyboard::load(name, bundle)) << name;
    auto empty = Storyboard::load("Empty", bundle);
    ASSERT_TRUE(empty);
    // "{}" is a valid storyboard that has no initial controller, so instantiating it yields null.
    EXPECT_FALSE(empty->instantiateInitialViewController());
    // Values of the wrong kind are left out, not fatal.
    auto odd = Storyboard::load("Odd", bundle);
    ASSERT_TRUE(odd);
    auto controller = odd->instantiateInitialViewController();
    ASSERT_TRUE(controller);
    // A frame with a non-number element falls back to an empty Rect, and a numeric background
    // colour gives no colour.
    EXPECT_EQ(controller->view()->frame(), Rect{});
    EXPECT_FALSE(controller->view()->backgroundColor());
}

}  // namespace

// Image assets live beside the storyboards and follow the same naming rule.
TEST_F(StoryboardTest, ImageAssetsAreFoundByPlainNameOnly) {
    // The file content is not an image, because Image::named is checked only for finding the file.
    write("Cover.png", "not decoded");
    std::filesystem::create_directories(folder / "sub");
    write("sub/Inner.png", "x");
    auto cover = Image::named("Cover", bundle);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->name, "Cover");
    EXPECT_EQ(cover->file, folder / "Cover.png");
    // "Cover.png" is rejected as well, so the name must be given without its extension.
    for (const char* name : {"Missing", "", ".", "..", "sub/Inner", "../Cover", "Cover.png"})
        EXPECT_FALSE(Image::named(name, bundle)) << name;
}
