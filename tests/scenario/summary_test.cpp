// The summary document: the keys are a contract with its readers; values come from
// the world by name where the catalogue knows them.
#include "report/summary.h"
#include "world/hash.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// Meant for objects: for an array, items() would give the indices as keys.
std::set<std::string> keys(const json& j) {
    std::set<std::string> out;
    for (const auto& [k, v] : j.items()) out.insert(k);
    return out;
}

// Every key the contract names is there (more may be added).
void expect_contract_keys(const json& j, const std::set<std::string>& contract) {
    // The check goes one way: a missing key fails and is named, while an extra key passes.
    const std::set<std::string> have = keys(j);
    for (const std::string& k : contract) EXPECT_TRUE(have.count(k)) << "missing key " << k;
}

// The world is filled by hand, without running the plug-in, and one document is made of it at the
// end of SetUp. That document is a snapshot: a test that changes the world afterwards must call
// summary_json again.
class SummaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::WorldSettings s;
        s.player_position = {100.0f, 200.0f, 30.0f};
        s.player_heading = 90.0f;
        // Starting in a vehicle gives the player a vehicle to report and makes it the one entry in
        // the vehicle list.
        s.in_vehicle = "FIRETRUK";
        world.start(s, 10'000'000);

        const std::uint32_t fireman = sim::name_hash("s_m_y_fireman_01");
        // Keep this order: the model is requested and three frames, 16 ms apart, are begun before
        // a character is created from it.
        world.request_model(fireman);
        for (std::uint32_t t = 1; t <= 3; ++t) world.begin_frame(10'000'000 + 16 * t);
        partner = world.create_character(fireman, {1.5f, 2.25f, 0.35f}, 45.0f, 26);
        // The second weapon's hash has no name in the catalogue, which exercises the fallback to
        // hexadecimal.
        world.character(partner)->weapons = {{sim::name_hash("WEAPON_CROWBAR"), 1000},
                                             {0x12345678u, 5}};
        // Membership is written in two places, the character's own group and the world's member
        // list. Set both, with the same group number as the player's, to describe a partner
        // consistently.
        world.character(partner)->group = 1;
        world.group_members.push_back(partner);
        world.player_character()->weapons = {{sim::name_hash("WEAPON_FIREEXTINGUISHER"), 1000}};
        world.vehicle(world.player.vehicle)->primary_colour = sim::Rgb{10, 20, 30};
        world.create_fire({5.0f, 6.0f, 7.0f}, 10, true);
        world.create_blip({5.0f, 6.0f, 7.0f});
        world.sounds.push_back({10'000'016, "NAV_UP_DOWN", "HUD_FRONTEND_DEFAULT_SOUNDSET"});
        world.text_runs.push_back({"undressed", 10'000'016, 10'002'500, true});
        // The three counters get different values, so that a mix-up between their keys would show.
        world.native_calls = 321;
        world.calls_on_missing_entities = 2;
        world.calls_ignored = 4;
        // Taken last, so that everything set above is in it.
        doc = sim::summary_json(world, sim::RunInfo{151, 10'000'000, 10'002'500});
    }

    sim::World world;
    int partner = 0;
    json doc;
};

TEST_F(SummaryTest, HasTheContractKeys) {
    expect_contract_keys(doc, {"format", "frames", "start_tick", "end_tick", "player", "characters",
                               "peds", "vehicles", "fires", "blips", "texts", "sounds", "natives"});
    expect_contract_keys(doc["player"], {"model", "position", "heading", "dead", "arrested",
                                         "wanted_level", "vehicle", "weapons", "components",
                                         "group", "group_members", "partners"});
    // Assert the size before using [0]: on a non-const array, indexing past the end adds a null
    // element instead of failing. The count of 1 also shows that the player is not listed among
    // the peds.
    ASSERT_EQ(doc["peds"].size(), 1u);
    expect_contract_keys(doc["peds"][0],
                         {"handle", "model", "position", "heading", "ped_type", "weapons", "group",
                          "never_leaves_group", "can_switch_weapons", "combat_ability", "partner",
                          "kept_in_group", "components"});
    EXPECT_EQ(doc["characters"], doc["peds"]) << "peds is kept as the same list";
    ASSERT_EQ(doc["vehicles"].size(), 1u);
    expect_contract_keys(doc["vehicles"][0],
                         {"handle", "model", "position", "heading", "on_ground", "exploded",
                          "released", "primary_colour", "secondary_colour", "explosion",
                          "overlaps_player", "occupied", "footprint"});
    ASSERT_EQ(doc["fires"].size(), 1u);
    expect_contract_keys(doc["fires"][0], {"position", "children", "gas"});
    ASSERT_EQ(doc["blips"].size(), 1u);
    expect_contract_keys(doc["blips"][0], {"position", "route", "colour"});
    ASSERT_EQ(doc["texts"].size(), 1u);
    expect_contract_keys(doc["texts"][0], {"text", "first_tick", "last_tick"});
    ASSERT_EQ(doc["sounds"].size(), 1u);
    expect_contract_keys(doc["sounds"][0], {"tick", "name", "set"});
    expect_contract_keys(doc["natives"], {"calls", "calls_on_missing_entities", "calls_ignored"});
}

TEST_F(SummaryTest, RunAndPlayer) {
    EXPECT_EQ(doc["format"], 2);
    EXPECT_EQ(doc["frames"], 151);
    EXPECT_EQ(doc["start_tick"], 10'000'000);
    EXPECT_EQ(doc["end_tick"], 10'002'500);
    const json& p = doc["player"];
    EXPECT_EQ(p["model"], "player_zero");
    // JSON numbers compare by value, so whole numbers here match the floats of the summary.
    EXPECT_EQ(p["position"], json::parse("[100, 200, 30]"));
    EXPECT_EQ(p["heading"], 90.0);
    EXPECT_EQ(p["dead"], false);
    EXPECT_EQ(p["arrested"], false);
    EXPECT_EQ(p["wanted_level"], 0);
    EXPECT_EQ(p["vehicle"]["handle"], world.player.vehicle);
    EXPECT_EQ(p["vehicle"]["model"], "FIRETRUK");
    EXPECT_EQ(p["weapons"], json::parse(R"([{"name": "WEAPON_FIREEXTINGUISHER", "ammo": 1000}])"));
    // There is an entry for each of the 12 component slots, including those nobody set, and each
    // entry is a pair.
    EXPECT_EQ(p["components"].size(), 12u);
    EXPECT_EQ(p["components"][0].size(), 2u);
    EXPECT_EQ(p["group"], 1);
}

TEST_F(SummaryTest, EntitiesByName) {
    const json& ped = doc["peds"][0];
    EXPECT_EQ(ped["handle"], partner);
    EXPECT_EQ(ped["model"], "s_m_y_fireman_01");
    // Floats as the shortest decimal that names them, not widened digits.
    EXPECT_EQ(ped["position"].dump(), "[1.5,2.25,0.35]");
    EXPECT_EQ(ped["ped_type"], 26);
    // A known hash is given by name, an unknown one as 0x and its hexadecimal digits. The order is
    // that of the character's weapon list.
    EXPECT_EQ(ped["weapons"], json::parse(R"([{"name": "WEAPON_CROWBAR", "ammo": 1000},
                                              {"name": "0x12345678", "ammo": 5}])"));
    EXPECT_EQ(ped["partner"], true);
    // The handle is handed out at run time, so it is spliced into the expected text.
    EXPECT_EQ(doc["player"]["partners"], json::parse(R"([{"handle": )" + std::to_string(partner) +
                                                     R"(, "model": "s_m_y_fireman_01"}])"));
    const json& v = doc["vehicles"][0];
    EXPECT_EQ(v["model"], "FIRETRUK");
    EXPECT_EQ(v["primary_colour"], json::parse("[10, 20, 30]"));
    EXPECT_TRUE(v["secondary_colour"].is_null());
    EXPECT_EQ(doc["fires"][0]["children"], 10);
    EXPECT_EQ(doc["fires"][0]["gas"], true);
    EXPECT_EQ(doc["blips"][0]["route"], false);
    // Settings nobody made read null: no colour, no combat ability, no explosion.
    EXPECT_TRUE(doc["blips"][0]["colour"].is_null());
    EXPECT_TRUE(ped["combat_ability"].is_null());
    EXPECT_TRUE(v["explosion"].is_null());
    EXPECT_EQ(doc["texts"][0]["text"], "undressed");
    EXPECT_EQ(doc["sounds"][0]["name"], "NAV_UP_DOWN");
    EXPECT_EQ(doc["natives"]["calls"], 321);
    EXPECT_EQ(doc["natives"]["calls_on_missing_entities"], 2);
    EXPECT_EQ(doc["natives"]["calls_ignored"], 4);
    EXPECT_EQ(v["overlaps_player"], false) << "the player sits in it: created by the scenario";
    EXPECT_EQ(v["occupied"], true);
    EXPECT_EQ(v["footprint"].size(), 4u) << "the corners of the fire truck's box";
}

TEST_F(SummaryTest, BlipColourCombatAbilityAndExplosionWhenSet) {
    world.blips[0].colour = 1;
    world.character(partner)->combat_ability = 2;
    sim::Vehicle& v = *world.vehicle(world.player.vehicle);
    v.exploded = true;
    v.explosion_audible = true;
    // A new document is needed, since doc was made before these changes. The run info can stay
    // empty because no run field is checked.
    const json d = sim::summary_json(world, {});
    EXPECT_EQ(d["blips"][0]["colour"], 1);
    EXPECT_EQ(d["peds"][0]["combat_ability"], 2);
    // Comparing the whole object also pins that it has just these two keys. The invisible flag was
    // not set above and reads false, not null.
    EXPECT_EQ(d["vehicles"][0]["explosion"],
              json::parse(R"({"audible": true, "invisible": false})"));
}

TEST_F(SummaryTest, OnFootIsNull) {
    // SetUp seats the player in the fire truck, so get out first. The key stays in the document
    // with a null value, as the contract asks.
    world.leave_vehicle();
    EXPECT_TRUE(sim::summary_json(world, {})["player"]["vehicle"].is_null());
}

TEST_F(SummaryTest, TextThatIsNotUtf8StillWrites) {
    world.text_runs.push_back({"caf\xE9", 1, 2, true});
    std::ostringstream out;
    // The JSON library throws by default when it dumps a string that is not valid UTF-8, as with
    // this lone E9 byte, so the writer has to handle such text itself.
    EXPECT_NO_THROW(sim::write_json(out, sim::summary_json(world, {})));
    const json back = json::parse(out.str());
    // Parsing the output back shows that it is well-formed, and the count that the bad text was
    // not dropped: one run from SetUp and the one added here.
    EXPECT_EQ(back["texts"].size(), 2u);
}

} // namespace
