#pragma once
// The status bar as the host view controller draws it.

enum class StatusBarStyle { defaultStyle, lightContent, darkContent };
enum class StatusBarAnimation { none, fade, slide };
