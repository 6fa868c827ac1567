// The rider-info text: both forms written, split and stored.
#include "game/rider_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(RiderInfo, FullFormWhenItFitsElseShortFormElseCut)
{
    // The empty third field and the null fourth are written alike, as nothing between their bars,
    // which gives the three bars in a row.
    RiderInfoFields f = {"cr250", "@rider_body-alt1.png", "", 0, "@helmet-red.png", "42", "Sam"};
    char buffer[256];
    size_t n = rider_info_format(buffer, sizeof buffer, &f);
    EXPECT_STREQ(buffer, "cr250|@rider_body-alt1.png|||@helmet-red.png\n42\nSam");
    EXPECT_EQ(n, strlen(buffer));
    // 5 + 20 + 15 + 2 + 3 + 6 = 51 characters: a buffer of 51 cannot hold them and the terminator.
    n = rider_info_format(buffer, 51, &f);
    // The short form drops the textures and needs 5 + 1 + 2 + 1 + 3 = 12 characters.
    EXPECT_STREQ(buffer, "cr250\n42\nSam");
    n = rider_info_format(buffer, 52, &f);
    EXPECT_EQ(n, 51u);
    // Six bytes hold neither form, so the short one is cut to 5 characters and a terminator. The
    // result counts what was stored, not what was wanted.
    n = rider_info_format(buffer, 6, &f);
    EXPECT_STREQ(buffer, "cr250");
    EXPECT_EQ(n, 5u);
}

TEST(RiderInfo, ParseStoresWhatTheTextHoldsAndKeepsTheRest)
{
    RiderEntry entry = {};
    char full[] = "yz250|@rider_body-alt1.png|||\n1234\nAnna\nextra";
    rider_info_parse(&entry, full);
    EXPECT_STREQ(entry.bike, "yz250");
    EXPECT_STREQ(entry.rider_texture, "@rider_body-alt1.png");
    EXPECT_STREQ(entry.bike_texture, "");
    EXPECT_STREQ(entry.wheel_texture, "");
    EXPECT_STREQ(entry.helmet_texture, "");
    // The number keeps three characters, so "1234" is cut to "123"; the line after the name is
    // ignored.
    EXPECT_STREQ(entry.number, "123");
    EXPECT_STREQ(entry.name, "Anna");

    char short_form[] = "kx125\n7\nBo";
    rider_info_parse(&entry, short_form);
    EXPECT_STREQ(entry.bike, "kx125");
    EXPECT_STREQ(entry.number, "7");
    EXPECT_STREQ(entry.name, "Bo");
    // One entry goes through all four parses, so a field the text lacks shows its earlier value.
    EXPECT_STREQ(entry.rider_texture, "@rider_body-alt1.png");

    char model_only[] = "rm250";
    rider_info_parse(&entry, model_only);
    EXPECT_STREQ(entry.bike, "rm250");
    EXPECT_STREQ(entry.number, "7");
    EXPECT_STREQ(entry.name, "Bo");

    char number_no_name[] = "rm250\n99";
    rider_info_parse(&entry, number_no_name);
    EXPECT_STREQ(entry.number, "99");
    EXPECT_STREQ(entry.name, "Bo");
    EXPECT_EQ(entry.number[3], 0);
}
