// screen_rules.cpp: the menus and messages of the plug-in, as the player sees them.
#include "soak/screen_rules.h"

#include <charconv>
#include <string>

namespace sim::soak {

namespace {

constexpr std::string_view MainRows[] = {"ON DUTY", "EQUIPMENT", "REQUEST PARTNER",
                                         "REQUEST VEHICLE", "ACCEPT CALL"};
constexpr std::string_view DutyRows[] = {"SUIT UP", "OFF DUTY", "BROADCAST ON DUTY"};
constexpr std::string_view LockerRows[] = {"GET ALL EQUIPMENT"};
constexpr std::string_view FiretruckRows[] = {"SPAWN VEHICLE", "PAINT JOB"};
constexpr std::string_view CallRows[] = {"CALL #1", "CALL #2", "CALL #3"};
constexpr std::string_view PartnerRows[] = {"SPAWN PARTNER"};
constexpr std::string_view SkinItems[] = {"FIRE SUIT"};
constexpr std::string_view VehicleItems[] = {"FIRETRUK", "POLMAV"};

const MenuRule Menus[] = {
    {"CINDERLOCK!", false, false, MainRows, -1, 1, nullptr},
    {"FIRE FIGHTER OPTIONS: ", false, true, DutyRows, 2, 1, &Menus[0]},
    {"EQUIPMENT LOCKER: ", false, true, LockerRows, -1, 1, &Menus[0]},
    {"FIRETRUCK SELECTION: ", false, true, FiretruckRows, -1, 1, &Menus[0]},
    {"CALL OPTIONS", false, true, CallRows, -1, 1, &Menus[0]},
    {"PARTNER OPTIONS: ", false, true, PartnerRows, -1, 1, &Menus[0]},
    {"SKIN CHANGER   ", true, false, SkinItems, -1, 1, &Menus[1]},
    {"VEHICLE SPAWNER   ", true, false, VehicleItems, -1, 1, &Menus[3]},
};

constexpr std::string_view StatusMessages[] = {
    "turning to normal",
    "undressed",
    "all equipment added",
    "FIRETRUK spawned",
    "POLMAV spawned",
    "player isn't in a vehicle",
    "P32A Unit be advised: Citizen threating suicide, LSPD want you on the scene.",
    "P32A Unit be advised: Reports of freak fire in your area, sending GPS coords.",
    "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.",
};

constexpr std::size_t CaptionWidth = 18;

bool parse_int(std::string_view s, int& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

const MenuRule* find_menu_by_title(std::string_view text) {
    for (const MenuRule& m : Menus) {
        if (!m.grid && text == m.title) return &m;
        if (m.grid && text.starts_with(m.title)) return &m;
    }
    return nullptr;
}

bool row_matches(const MenuRule& menu, std::size_t row, std::string_view text) {
    const std::string_view caption = menu.rows[row];
    if (!menu.padded) return text == caption;
    std::string padded(caption);
    if (padded.size() < CaptionWidth) padded.resize(CaptionWidth, ' ');
    if (static_cast<int>(row) != menu.flag_row) return text == padded;
    return text == padded + " [ON]" || text == padded + " [OFF]";
}

bool grid_counter(const MenuRule& menu, std::string_view title, int& page, int& pages) {
    if (!menu.grid || !title.starts_with(menu.title)) return false;
    const std::string_view counter = title.substr(menu.title.size());
    const auto slash = counter.find(" / ");
    if (slash == std::string_view::npos) return false;
    return parse_int(counter.substr(0, slash), page) && parse_int(counter.substr(slash + 3), pages);
}

bool is_status_message(std::string_view text) {
    for (std::string_view m : StatusMessages)
        if (text == m) return true;
    return false;
}

} // namespace sim::soak
