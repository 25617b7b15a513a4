#pragma once
// The status bar as the host view controller draws it.

// Numbered as the platform numbers them.
enum class StatusBarStyle { defaultStyle = 0, lightContent = 1, darkContent = 3 };
enum class StatusBarAnimation { none, fade, slide };
