/*
 * Tests View key-path observation, the view tree, default properties, and present and dismiss on
 * ViewController. observe returns a token that owns the registration, so destroying or resetting
 * it removes the observer. Every set call is reported to that key's observers in registration
 * order, even when the value is unchanged. Moving a view between superviews re-parents it, and
 * leaving a superview clears its constraints.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

TEST(ViewObservation, ObserversSeeEveryChangeOfTheirKeyInOrder) {
    auto view = std::make_shared<View>(makeRect(0, 0, 10, 10));
    std::vector<std::string> seen;
    // The width is cast to int so the recorded string reads "f1:20".
    auto first = view->observe(ViewKeyPath::frame, [&](ViewKeyPath, Rect r) { seen.push_back("f1:" + std::to_string(int(r.width()))); });
    auto second = view->observe(ViewKeyPath::frame, [&](ViewKeyPath, Rect) { seen.push_back("f2"); });
    auto bounds = view->observe(ViewKeyPath::bounds, [&](ViewKeyPath key, Rect r) {
        EXPECT_EQ(key, ViewKeyPath::bounds);
        seen.push_back("b:" + std::to_string(int(r.height())));
    });
    view->setFrame(makeRect(0, 0, 20, 5));
    view->setFrame(makeRect(0, 0, 20, 5));  // an unchanged value is reported too
    view->setBounds(makeRect(0, 0, 20, 7));
    // The frame observers fire for both setFrame calls and not for setBounds, which reaches only
    // the bounds observer.
    EXPECT_EQ(seen, (std::vector<std::string>{"f1:20", "f2", "f1:20", "f2", "b:7"}));
    // Setting bounds of height 7 changed the frame's size to 20 by 7, so a bounds size change
    // carries into the frame.
    EXPECT_EQ(view->frame().size, (Size{20, 7}));
}

TEST(ViewObservation, DestroyingTheTokenRemovesTheObserver) {
    auto view = std::make_shared<View>();
    int calls = 0;
    {
        // The token lives only in this block, so its destruction at the brace ends the
        // observation.
        auto token = view->observe(ViewKeyPath::frame, [&](ViewKeyPath, Rect) { ++calls; });
        view->setFrame(makeRect(0, 0, 1, 1));
        EXPECT_EQ(view->observerCount(), 1u);
    }
    view->setFrame(makeRect(0, 0, 2, 2));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view->observerCount(), 0u);

    // A token may outlive its view.
    auto orphan = std::make_shared<View>()->observe(ViewKeyPath::bounds, [](ViewKeyPath, Rect) {});
    orphan.reset();
}

TEST(ViewObservation, AnObserverRemovedByAnEarlierOneIsNotCalled) {
    auto view = std::make_shared<View>();
    ViewObservation second;
    bool secondCalled = false;
    // The first observer resets the second during the same notification, and the second,
    // registered later, must then be skipped.
    auto first = view->observe(ViewKeyPath::frame, [&](ViewKeyPath, Rect) { second.reset(); });
    second = view->observe(ViewKeyPath::frame, [&](ViewKeyPath, Rect) { secondCalled = true; });
    view->setFrame(makeRect(0, 0, 3, 3));
    EXPECT_FALSE(secondCalled);
}

TEST(ViewTree, SubviewsSuperviewsAndWindow) {
    auto window = std::make_shared<Window>(makeRect(0, 0, 100, 100));
    auto parent = std::make_shared<View>();
    auto child = std::make_shared<View>();
    window->addSubview(parent);
    parent->addSubview(child);
    EXPECT_EQ(child->window(), window);
    EXPECT_EQ(child->superview(), parent);

    // Adding to another parent moves the view; leaving a superview drops its constraints.
    child->addConstraint({child, LayoutConstraint::Attribute::centerX, parent, true});
    window->addSubview(child);
    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_TRUE(child->constraints().empty());
    child->addConstraint({child, LayoutConstraint::Attribute::centerY, window, true});
    EXPECT_EQ(child->constraints().size(), 1u);
    // Leaving the superview clears the window link and the constraints together.
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->window(), nullptr);
    EXPECT_TRUE(child->constraints().empty());
}

TEST(ViewProperties, Defaults) {
    View view;
    EXPECT_TRUE(view.isUserInteractionEnabled());
    EXPECT_TRUE(view.translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(view.alpha(), 1.0);
    EXPECT_FALSE(view.backgroundColor());
    EXPECT_EQ(view.safeAreaInsets(), EdgeInsets{});
    ActivityIndicatorView spinner;
    EXPECT_EQ(spinner.style(), ActivityIndicatorStyle::medium);
    EXPECT_FALSE(spinner.isAnimating());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
}

TEST(ViewControllerPresentation, CompletionsRunAlsoWithNothingPresented) {
    auto host = std::make_shared<ViewController>();
    auto shown = std::make_shared<ViewController>();
    std::vector<std::string> order;
    // Dismissing with nothing presented still runs the completion, which is why it comes first in
    // order.
    host->dismiss(true, [&] { order.push_back("empty dismiss"); });
    host->present(shown, true, [&] { order.push_back("presented"); });
    EXPECT_EQ(host->presentedViewController(), shown);
    EXPECT_EQ(shown->presentingViewController(), host);
    // The presented controller's own dismissal goes to its presenter.
    shown->dismiss(true, [&] { order.push_back("dismissed"); });
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(shown->presentingViewController(), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"empty dismiss", "presented", "dismissed"}));
}

}  // namespace
