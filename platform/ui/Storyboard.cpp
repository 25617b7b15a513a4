/*
 * Loads a bundle's storyboard JSON and builds a view controller with a view tree from nested
 * descriptions, skipping malformed parts instead of failing.
 */
#include "platform/ui/Storyboard.h"

#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/ResourceName.h"
#include "platform/ui/ViewController.h"

namespace {

std::shared_ptr<View> makeView(const nlohmann::json& description) {
    auto view = std::make_shared<View>();
    // A description that is not an object, such as a number among the subviews, still yields an
    // empty view.
    if (!description.is_object()) return view;
    if (auto frame = description.find("frame"); frame != description.end() && frame->is_array() && frame->size() == 4) {
        bool numbers = true;
        for (const auto& v : *frame) numbers = numbers && v.is_number();
        // The frame is used only when all four entries are numbers; otherwise it stays at its
        // default.
        if (numbers)
            view->setFrame(makeRect((*frame)[0].get<double>(), (*frame)[1].get<double>(), (*frame)[2].get<double>(),
                                    (*frame)[3].get<double>()));
    }
    if (auto color = description.find("backgroundColor"); color != description.end() && color->is_string())
        view->setBackgroundColor(colorFromHex(color->get<std::string>()));
    if (auto subviews = description.find("subviews"); subviews != description.end() && subviews->is_array())
        for (const auto& sub : *subviews) view->addSubview(makeView(sub));
    return view;
}

}  // namespace

std::shared_ptr<Storyboard> Storyboard::load(const std::string& name, const Bundle& bundle) {
    // Separators, "." and ".." are refused before any path is built from the name.
    if (!isPlainResourceName(name)) return nullptr;
    std::ifstream in(bundle.resourcePath() / (name + ".storyboard"));
    if (!in) return nullptr;
    // Parsed without exceptions: bad JSON gives a discarded value, which is not an object, so
    // nothing loads.
    auto document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object()) return nullptr;
    return std::make_shared<Storyboard>(std::move(document));
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    auto initial = document_.find("initialViewController");
    if (initial == document_.end() || !initial->is_object()) return nullptr;
    auto view = initial->find("view");
    // A missing view key gives an empty object, and so a plain view.
    return std::make_shared<ViewController>(makeView(view == initial->end() ? nlohmann::json::object() : *view));
}
