// The rider-info text: both forms written, split and stored.
#include "game/race/rider_info.h"

#include "files/services.h"
#include "game/shell/settings.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(RiderInfo, FullFormWhenItFitsElseShortFormElseCut)
{
    // The fourth field is a null pointer and the third an empty string; both come out as nothing
    // between two bars, so the number of bars stays the same and the parser can tell the textures
    // apart by position.
    RiderInfoFields f = {"cr250", "@rider_body-alt1.png", "", 0, "@helmet-red.png", "42", "Sam"};
    char buffer[256];
    size_t n = rider_info_format(buffer, sizeof buffer, &f);
    EXPECT_STREQ(buffer, "cr250|@rider_body-alt1.png|||@helmet-red.png\n42\nSam");
    EXPECT_EQ(n, strlen(buffer));
    // 5 + 20 + 15 + 2 + 3 + 6 = 51 characters: a buffer of 51 cannot hold them and the terminator.
    n = rider_info_format(buffer, 51, &f);
    EXPECT_STREQ(buffer, "cr250\n42\nSam");
    n = rider_info_format(buffer, 52, &f);
    EXPECT_EQ(n, 51u);
    // Even the short form needs 12 characters and a terminator, so it is cut to the 5 that fit.
    // The return value is the length written, not the length wanted.
    n = rider_info_format(buffer, 6, &f);
    EXPECT_STREQ(buffer, "cr250");
    EXPECT_EQ(n, 5u);
}

TEST(RiderInfo, ParseStoresWhatTheTextHoldsAndKeepsTheRest)
{
    RiderEntry entry = {};
    // The number is cut to three characters, so 1234 is stored as 123, and the fourth line is
    // ignored. Empty texture fields are stored as empty strings, which differs from a field the
    // text does not hold at all.
    char full[] = "yz250|@rider_body-alt1.png|||\n1234\nAnna\nextra";
    rider_info_parse(&entry, full);
    EXPECT_STREQ(entry.bike, "yz250");
    EXPECT_STREQ(entry.rider_texture, "@rider_body-alt1.png");
    EXPECT_STREQ(entry.bike_texture, "");
    EXPECT_STREQ(entry.wheel_texture, "");
    EXPECT_STREQ(entry.helmet_texture, "");
    EXPECT_STREQ(entry.number, "123");
    EXPECT_STREQ(entry.name, "Anna");

    // Without bars the text says nothing about textures, so the rider texture of the full form
    // before it must survive.
    char short_form[] = "kx125\n7\nBo";
    rider_info_parse(&entry, short_form);
    EXPECT_STREQ(entry.bike, "kx125");
    EXPECT_STREQ(entry.number, "7");
    EXPECT_STREQ(entry.name, "Bo");
    EXPECT_STREQ(entry.rider_texture, "@rider_body-alt1.png");

    char model_only[] = "rm250";
    rider_info_parse(&entry, model_only);
    EXPECT_STREQ(entry.bike, "rm250");
    EXPECT_STREQ(entry.number, "7");
    EXPECT_STREQ(entry.name, "Bo");

    // A missing third line leaves the old name standing, just as a missing second line left the
    // old number above.
    char number_no_name[] = "rm250\n99";
    rider_info_parse(&entry, number_no_name);
    EXPECT_STREQ(entry.number, "99");
    EXPECT_STREQ(entry.name, "Bo");
    EXPECT_EQ(entry.number[3], 0);
}

// A server may name riders without end: what it names lives in the slot's
// entry, and nothing is kept for good.
TEST(RiderInfo, NamesLiveInTheEntryAndStayBounded)
{
    RiderEntry entry = {};
    // The count of interned strings is taken before the loop; one string interned for each text
    // would raise it by thousands.
    int interned = g_interned_strings.count;
    char text[128];
    for (int i = 0; i < 5000; i++) {
        snprintf(text, sizeof text, "yz250|@rider_body-alt1.png|||\n7\nRider %d", i);
        rider_info_parse(&entry, text);
    }
    EXPECT_EQ(g_interned_strings.count, interned);
    EXPECT_STREQ(entry.name, "Rider 4999");
    EXPECT_STREQ(entry.bike, "yz250");
    EXPECT_STREQ(entry.rider_texture, "@rider_body-alt1.png");
    EXPECT_TRUE(entry.name >= entry.texts && entry.name < entry.texts + sizeof entry.texts);

    // A copy of the entry (saved and put back) keeps its texts.
    RiderEntry saved = entry;
    // The name points into the entry's own texts, so parsing another rider over it overwrites
    // those characters. Putting the copy back has to restore the characters as well as the
    // pointers.
    char other[] = "kx125\n9\nSomeone else";
    rider_info_parse(&entry, other);
    entry = saved;
    EXPECT_STREQ(entry.name, "Rider 4999");

    // More than the room holds: model and name first, a texture that no
    // longer fits is dropped.
    std::string big(700, 'a');
    // Each texture is 701 characters. The first fits beside the model and the name, the second
    // does not and becomes null, while the empty wheel texture after it is still stored as an
    // empty string.
    std::string full = "cr250|@" + big + "|@" + big + "||\n1\nLong";
    std::vector<char> buffer(full.begin(), full.end());
    // The vector is built from the string's characters alone, so the terminator has to be added by
    // hand.
    buffer.push_back(0);
    rider_info_parse(&entry, buffer.data());
    EXPECT_STREQ(entry.bike, "cr250");
    EXPECT_STREQ(entry.name, "Long");
    EXPECT_EQ(std::string(entry.rider_texture), "@" + big);
    EXPECT_EQ(entry.bike_texture, nullptr);
    EXPECT_STREQ(entry.wheel_texture, "");
}

// The player's own text from the bike setup, with skin lists of the test's
// own in place of the ones built from the game data.
struct ClientInfoTest : ::testing::Test {
    // The two arrays run in step: choices[i] holds an index into lists[i].
    GrowArray *lists[4] = {&g_rider_skin_paths, &g_skin_paths, &g_wheel_skin_paths, &g_helmet_skin_paths};
    ChoiceWidget *choices[4] = {&g_cfg_rider_texture, &g_cfg_bike_texture, &g_cfg_wheel_texture,
                                &g_cfg_head_texture};
    GrowArray saved[4];
    int saved_index[4];
    int saved_bike;
    std::string saved_name, saved_number;
    void SetUp() override
    {
        static const char *const paths[4] = {"@rider_body-alt1.png", "@mx_bike-red.png", "@wheels-gold.png",
                                             "@rider_head-blue.png"};
        for (int i = 0; i < 4; i++) {
            saved[i] = *lists[i];
            saved_index[i] = choices[i]->index;
            // The header is cleared, not freed: its storage still belongs to the saved copy, which
            // goes back in TearDown.
            memset(lists[i], 0, sizeof *lists[i]);
            ASSERT_TRUE(grow_array_init(lists[i], (int)sizeof(const char *)));
            // Entry 0 is null and stands for the default skin, so index 1 selects the test's own
            // path.
            const char *none = nullptr;
            grow_array_append(lists[i], &none);
            grow_array_append(lists[i], &paths[i]);
            choices[i]->index = 1;
        }
        saved_bike = g_cfg_bike.index;
        // Copied into strings, because setting the text fields below replaces what they hold.
        saved_name = g_cfg_name.buffer;
        saved_number = g_cfg_number.buffer;
        g_cfg_bike.index = 0;
        widget_text_field_set(&g_cfg_name, "Rider");
        widget_text_field_set(&g_cfg_number, "12");
    }
    void TearDown() override
    {
        // The test's own list is freed before the saved header goes back; the other way round the
        // game's list would be freed.
        for (int i = 0; i < 4; i++) {
            grow_array_free(lists[i]);
            *lists[i] = saved[i];
            choices[i]->index = saved_index[i];
        }
        g_cfg_bike.index = saved_bike;
        widget_text_field_set(&g_cfg_name, saved_name.c_str());
        widget_text_field_set(&g_cfg_number, saved_number.c_str());
    }
};

TEST_F(ClientInfoTest, FullFormFromTheSetupShortFormWhenTheBufferIsSmall)
{
    char buffer[1024];
    client_info_text(buffer, sizeof buffer);
    std::string want = std::string(g_bike_menu_models[0]) +
                       "|@rider_body-alt1.png|@mx_bike-red.png|@wheels-gold.png|@rider_head-blue.png\n12\nRider";
    EXPECT_EQ(std::string(buffer), want);
    // A buffer of exactly the text's length has no room for the terminator, so the short form is
    // written.
    client_info_text(buffer, want.size());
    EXPECT_EQ(std::string(buffer), std::string(g_bike_menu_models[0]) + "\n12\nRider");

    // The list holds entries 0 and 1. The null default and an index past the end both give an
    // empty field, so a stale choice cannot read outside the list.
    g_cfg_wheel_texture.index = 0;  // default
    g_cfg_head_texture.index = 7;   // outside its list
    client_info_text(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer),
              std::string(g_bike_menu_models[0]) + "|@rider_body-alt1.png|@mx_bike-red.png||\n12\nRider");
}
