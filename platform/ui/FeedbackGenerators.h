#pragma once
// Feedback generators: impact, notification and selection feedback played on
// the device's haptic hardware (and recorded there). On hardware without
// haptics they play nothing.

// The platform's numbers.
enum class ImpactFeedbackStyle { light = 0, medium = 1, heavy = 2 };
enum class NotificationFeedbackType { success = 0, warning = 1, error = 2 };

class FeedbackGenerator {
public:
    virtual ~FeedbackGenerator() = default;
    // Readies the actuator for a prompt next feedback.
    void prepare() { prepared_ = true; }
    bool isPrepared() const { return prepared_; }

protected:
    void consumePreparation() { prepared_ = false; }

private:
    bool prepared_ = false;
};

class ImpactFeedbackGenerator : public FeedbackGenerator {
public:
    explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style) : style_(style) {}
    ImpactFeedbackStyle style() const { return style_; }
    void impactOccurred();

private:
    ImpactFeedbackStyle style_;
};

class NotificationFeedbackGenerator : public FeedbackGenerator {
public:
    void notificationOccurred(NotificationFeedbackType type);
};

class SelectionFeedbackGenerator : public FeedbackGenerator {
public:
    void selectionChanged();
};
