// screen_rules.cpp: the menus and messages of the plug-in, as the player sees them.
#include "soak/screen_rules.h"

#include <charconv>
#include <string>

namespace sim::soak {

namespace {

using namespace sim::model;

// The whole text must be the number: "12" gives 12, while "12x" and an empty text fail. The value
// counts only when the result is true, since "12x" still stores 12.
bool parse_int(std::string_view s, int& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

const MenuRule* find_menu_by_title(std::string_view text) {
    for (const MenuRule& m : Menus) {
        if (!m.grid && text == m.title) return &m;
        // A grid's title is followed by its page counter, so only the beginning is compared.
        if (m.grid && text.starts_with(m.title)) return &m;
    }
    return nullptr;
}

// The row must be a valid index into menu.rows; it is not checked here.
bool row_matches(const MenuRule& menu, std::size_t row, std::string_view text) {
    const std::string_view caption = menu.rows[row];
    if (!menu.padded) return text == caption;
    std::string padded(caption);
    // Only shorter captions are padded, because resize would cut a longer one.
    if (padded.size() < CaptionWidth) padded.resize(CaptionWidth, ' ');
    if (static_cast<int>(row) != menu.flag_row) return text == padded;
    return text == padded + " [ON]" || text == padded + " [OFF]";
}

bool grid_counter(const MenuRule& menu, std::string_view title, int& page, int& pages) {
    if (!menu.grid || !title.starts_with(menu.title)) return false;
    const std::string_view counter = title.substr(menu.title.size());
    const auto slash = counter.find(" / ");
    if (slash == std::string_view::npos) return false;
    // For the counter "2 / 5" the slash position is 1, so the page is read from "2" and the count
    // from "5", three characters on. Spaces anywhere else make it fail.
    return parse_int(counter.substr(0, slash), page) && parse_int(counter.substr(slash + 3), pages);
}

bool is_status_message(std::string_view text) {
    if (text == RestoreMessage || text == OffDutyMessage || text == EquipmentMessage ||
        text == NoVehicleMessage)
        return true;
    for (std::string_view m : CallMessages)
        if (text == m) return true;
    for (std::string_view v : Vehicles)
        if (text == spawned_message(v)) return true;
    return false;
}

} // namespace sim::soak
