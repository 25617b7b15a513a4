#pragma once
// An activity indicator (spinner): a style, an optional colour and whether it
// is animating.

#include <optional>

#include "platform/ui/View.h"

// The platform's style numbers.
enum class ActivityIndicatorStyle { medium = 100, large = 101 };

class ActivityIndicatorView : public View {
public:
    using View::View;

    ActivityIndicatorStyle style() const;
    void setStyle(ActivityIndicatorStyle style);
    std::optional<Color> color() const;
    void setColor(std::optional<Color> color);
    bool isAnimating() const;
    void startAnimating();
    void stopAnimating();

    std::string typeName() const override { return "ActivityIndicatorView"; }

private:
    ActivityIndicatorStyle style_ = ActivityIndicatorStyle::medium;
    std::optional<Color> color_;
    bool animating_ = false;
};
