#include "app/AppDelegate.h"
#include "platform/bridge/ApplicationMain.h"

int main(int argc, char** argv) {
    UIApplicationMain(argc, argv, std::nullopt, AppDelegate::className);
    return 0;
}
