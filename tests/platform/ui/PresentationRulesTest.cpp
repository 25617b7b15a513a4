// Presenting and dismissing as the platform does: one presented controller
// per presenter, and a dismissal that takes only what it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/foundation/SystemLog.h"
#include "platform/ui/ViewController.h"

namespace {

// Remembers, in one list shared by a test's controllers, who left with the screen under it.
class Screen final : public ViewController {
public:
    Screen(std::string name, std::vector<std::string>& left) : name_(std::move(name)), left_(left) {}
    std::string typeName() const override { return name_; }

private:
    void leftWithPresenter() override { left_.push_back(name_); }
    const std::string name_;
    std::vector<std::string>& left_;
};

class PresentationRules : public ::testing::Test {
protected:
    PresentationRules() {
        previousSink = setSystemLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    ~PresentationRules() override { setSystemLogSink(previousSink); }

    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, left); }
    // root → a → b → c, each presented from the one before.
    void stack() {
        root->present(a, false);
        a->present(b, false);
        b->present(c, false);
    }

    SystemLogSink previousSink;
    std::vector<std::string> logged;
    std::vector<std::string> left;
    std::shared_ptr<Screen> root = screen("Root");
    std::shared_ptr<Screen> a = screen("A");
    std::shared_ptr<Screen> b = screen("B");
    std::shared_ptr<Screen> c = screen("C");
};

TEST_F(PresentationRules, APresenterThatAlreadyPresentsRefusesAndSaysSo) {
    bool completed = false;
    EXPECT_TRUE(root->present(a, false));
    EXPECT_FALSE(root->present(b, false, [&] { completed = true; }));
    EXPECT_FALSE(completed);
    EXPECT_EQ(root->presentedViewController(), a);  // the link is not replaced
    EXPECT_FALSE(b->presentingViewController());
    EXPECT_EQ(logged, std::vector<std::string>{"Attempt to present B on Root which is already presenting A"});
    // From the top, it goes over what is shown.
    EXPECT_EQ(topmostPresentedViewController(root), a);
    EXPECT_TRUE(a->present(b, false, [&] { completed = true; }));
    EXPECT_TRUE(completed);
}

TEST_F(PresentationRules, AControllerIsPresentedOnceAndNeverOverItself) {
    root->present(a, false);
    auto other = screen("Other");
    EXPECT_FALSE(other->present(a, false));  // already presented by Root
    EXPECT_FALSE(a->present(root, false));   // Root is under A
    EXPECT_FALSE(a->present(a, false));
    EXPECT_FALSE(a->present(nullptr, false));
    EXPECT_EQ(logged.size(), 4u);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_FALSE(other->presentedViewController());
}

TEST_F(PresentationRules, ADismissalTakesTheControllerAndWhatIsOverItOnly) {
    struct Case {
        const char* dismissed;
        std::vector<std::string> staying;  // presented over Root afterwards, bottom first
        std::vector<std::string> leftWithPresenter;
    };
    const std::vector<Case> cases{
        {"C", {"A", "B"}, {}},
        {"B", {"A"}, {"C"}},
        {"A", {}, {"C", "B"}},
        {"Root", {}, {"C", "B"}},  // a root sends away what it presents
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.dismissed);
        root = screen("Root"), a = screen("A"), b = screen("B"), c = screen("C");
        left.clear();
        stack();
        const std::map<std::string, std::shared_ptr<Screen>> byName{{"Root", root}, {"A", a}, {"B", b}, {"C", c}};
        int completions = 0;
        byName.at(c_.dismissed)->dismiss(true, [&] {
            ++completions;
            EXPECT_EQ(left, c_.leftWithPresenter);  // told before the completion runs
        });
        EXPECT_EQ(completions, 1);
        std::vector<std::string> staying;
        for (auto shown = root->presentedViewController(); shown; shown = shown->presentedViewController())
            staying.push_back(shown->typeName());
        EXPECT_EQ(staying, c_.staying);
        EXPECT_EQ(left, c_.leftWithPresenter);
        for (const auto& [name, controller] : byName) {
            EXPECT_FALSE(controller->isBeingDismissed()) << name;
            const bool gone = std::find(staying.begin(), staying.end(), name) == staying.end() && name != "Root";
            if (gone) {
                EXPECT_FALSE(controller->presentingViewController() || controller->presentedViewController()) << name;
            }
        }
    }
}

TEST_F(PresentationRules, AControllerStillLeavingIsNotDismissedTwice) {
    stack();
    root->holdTransitions(true);
    std::vector<std::string> steps;
    a->dismiss(true, [&] { steps.push_back("first"); });
    EXPECT_TRUE(a->isBeingDismissed() && b->isBeingDismissed() && c->isBeingDismissed());
    EXPECT_EQ(topmostPresentedViewController(root), root);
    EXPECT_FALSE(root->present(screen("New"), false));  // still presenting what leaves
    b->dismiss(true, [&] { steps.push_back("second"); });
    a->dismiss(true, [&] { steps.push_back("third"); });
    EXPECT_TRUE(steps.empty());
    root->finishHeldTransitions();
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(left, (std::vector<std::string>{"C", "B"}));
    EXPECT_FALSE(root->presentedViewController());
}

// The names presented over `root`, bottom first.
std::vector<std::string> shownOver(const std::shared_ptr<ViewController>& root) {
    std::vector<std::string> shown;
    for (auto controller = root->presentedViewController(); controller; controller = controller->presentedViewController())
        shown.push_back(controller->typeName());
    return shown;
}

// A cover (the privacy screen's) holds what is asked to come up on it until it has gone.
TEST_F(PresentationRules, ACoverHoldsWhatIsPresentedOnItAndBringsItUpOnceItHasGone) {
    auto cover = screen("Cover");
    cover->setHoldsPresentations(true);
    root->present(a, false);
    a->present(cover, false);
    bool bCameUp = false;
    EXPECT_TRUE(topmostPresentedViewController(root)->present(b, true, [&] { bCameUp = true; }));
    EXPECT_TRUE(cover->present(c, true));
    EXPECT_FALSE(bCameUp);
    EXPECT_EQ(shownOver(root), (std::vector<std::string>{"A", "Cover"}));
    EXPECT_TRUE(b->isPresentationHeld());
    EXPECT_FALSE(b->presentingViewController());
    EXPECT_EQ(cover->heldPresentations(), (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_FALSE(screen("Other")->present(b, false));  // it waits already
    EXPECT_EQ(logged.size(), 1u);

    cover->dismiss(false);
    // In turn, over what the cover covered, as though asked for now.
    EXPECT_EQ(shownOver(root), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(bCameUp);
    EXPECT_FALSE(b->isPresentationHeld());
    EXPECT_TRUE(cover->heldPresentations().empty());
    EXPECT_TRUE(left.empty());
}

TEST_F(PresentationRules, WhatACoverHeldComesUpWhenTheCoverGoesOrIsWithdrawnWhenDismissed) {
    const struct {
        const char* name;
        bool withdraw;          // the held controller is dismissed while it waits
        bool presenterLeaves;   // the screen under the cover is dismissed
        std::vector<std::string> shown;
        std::vector<std::string> leftWithPresenter;
    } cases[] = {
        {"the cover dismissed", false, false, {"A", "B"}, {}},
        {"the screen under the cover dismissed: the cover stays, holding B", false, true, {"Cover"}, {}},
        {"withdrawn", true, false, {"A"}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        root = screen("Root"), a = screen("A"), b = screen("B");
        left.clear();
        auto cover = screen("Cover");
        cover->setHoldsPresentations(true);
        root->present(a, false);
        a->present(cover, false);
        cover->present(b, false);
        if (row.withdraw) {
            bool completed = false;
            b->dismiss(true, [&] { completed = true; });
            EXPECT_TRUE(completed);
            EXPECT_FALSE(b->isPresentationHeld());
        }
        if (row.presenterLeaves) a->dismiss(false);
        else cover->dismiss(false);
        EXPECT_EQ(shownOver(root), row.shown);
        EXPECT_EQ(left, row.leftWithPresenter);
    }
}

TEST_F(PresentationRules, ACoverStaysUpWhenWhatItCoversIsDismissed) {
    auto cover = screen("Cover");
    cover->setHoldsPresentations(true);
    stack();  // root → a → b → c
    c->present(cover, false);
    cover->present(screen("Held"), false);

    b->dismiss(false);
    // b and c go, c as a screen under a dismissed one; the cover comes up over a with what it holds.
    EXPECT_EQ(shownOver(root), (std::vector<std::string>{"A", "Cover"}));
    EXPECT_EQ(left, (std::vector<std::string>{"C"}));
    ASSERT_EQ(cover->heldPresentations().size(), 1u);

    cover->dismiss(false);
    EXPECT_EQ(shownOver(root), (std::vector<std::string>{"A", "Held"}));
}

}  // namespace
