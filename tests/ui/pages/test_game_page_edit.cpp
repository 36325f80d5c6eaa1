// Editing on the game page: what each control does to the settings, as the preview shows it.

#include "ui/pages/test_game_page_support.h"
#include "ui/support.h"

#include "kestrune/ui/pages/game_preview_line.h"

namespace test_game_page_edit {

using namespace test_game_page_support;
using namespace kestrune;
using namespace kestrune::ui;

// Works the game page's own controls and checks what they do to the launch line the page previews.
// Each test builds a PageFixture, from a MachineSetup where programs, layers, GPUs or profiles
// matter, opens a game by its key, operates rows as a user would, and then checks the preview, the
// rows or the status messages. The setup has to be complete before the fixture is made from it,
// and a launch line has to be stored before its game is opened. Nothing here saves: the edits stay
// on the page.
class TestGamePageEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so dialog answers queued by one test cannot
    // reach the next.
    void init() { dialogs::reset(); }

    // Two options that set the same variable to different values cannot both be on.
    void clashing_option_is_switched_off_and_named() {
        PageFixture fx;
        fx.open("620");
        fx.open_expanders();
        QLineEdit* search = fx.field(QStringLiteral("Search every setting"));
        // Both option ids start with the typed text, so a single search serves both rows.
        PageFixture::type(search, QStringLiteral("dxvk_hud"));
        Row* fps = fx.option_row(QStringLiteral("dxvk_hud_fps"));
        Row* full = fx.option_row(QStringLiteral("dxvk_hud_full"));
        QVERIFY(fps && full);
        fx.click_switch(fps);
        QVERIFY(fx.preview().contains(QStringLiteral("DXVK_HUD=fps")));
        fx.click_switch(full);
        // Nobody clicked this switch off; turning on the second option has to do it. The exact
        // comparison below proves that DXVK_HUD is set once, to full, with nothing left of fps.
        QVERIFY(!fps->toggle()->isChecked());
        QVERIFY(full->toggle()->isChecked());
        QCOMPARE(fx.preview(), QStringLiteral("DXVK_HUD=full %command%"));
        // The message names the option that lost first, then the one just chosen.
        QCOMPARE(fx.statuses.last(),
                 QStringLiteral("Turned off DXVK frame counter — it can't be combined with DXVK full statistics."));
    }

    // The two directions of a group switch differ. Switching on adds just the members this machine
    // can use; switching off also removes a member whose program is absent, or a wrapper already
    // stored in the launcher could not be taken out here.
    void group_on_takes_usable_members_off_takes_all_fitting() {
        MachineSetup setup;
        setup.programs = {"gamescope", "mangohud"};  // no GameMode wrapper
        PageFixture fx(setup);
        fx.open("1091500");  // "gamemoderun %command%" stored
        fx.open_expanders();
        Row* overlay = fx.group_row(QStringLiteral("overlay"));
        fx.click_switch(overlay);
        QVERIFY(overlay->toggle()->isChecked());
        QVERIFY(fx.preview().contains(QStringLiteral("mangohud")));
        Row* perf = fx.group_row(QStringLiteral("perf"));
        // The group reads as on because the stored line has gamemoderun, although the setup has no
        // such program.
        QVERIFY(perf->toggle()->isChecked());
        fx.click_switch(perf);
        QVERIFY(!fx.preview().contains(QStringLiteral("gamemoderun")));
        QVERIFY(!perf->toggle()->isEnabled());  // nothing usable left to switch on
    }

    // Default clears the tweaks but leaves the game's own arguments, and Custom describes settings
    // that are already there instead of applying any.
    void profile_custom_changes_nothing_default_keeps_arguments() {
        PageFixture fx(with_gpus("amd_hybrid"));
        // Stored before open(), so the page starts with a wrapper to lose (mangohud) and an
        // argument to keep (-console).
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "mangohud %command% -console"}});
        fx.open("620");
        Row* card = fx.row(QStringLiteral("Graphics Card"));
        // The card is picked by position, so the test does not depend on its label. Position 0 is
        // the state without a card choice, as checked further down.
        QVERIFY(PageFixture::choose(card, card->combo()->itemText(1)));
        const QString before = fx.preview();
        QVERIFY(before.contains(QStringLiteral("DRI_PRIME=")));
        Row* profile = fx.row(QStringLiteral("Graphics Profile"));
        QCOMPARE(profile->combo()->currentText(), QStringLiteral("Custom"));
        // "Custom" is already chosen; going to it again from Default needs Default first.
        QVERIFY(PageFixture::choose(profile, QStringLiteral("Default")));
        // DRI_PRIME and mangohud are both gone, while -console keeps its place after %command%.
        QCOMPARE(fx.preview(), QStringLiteral("%command% -console"));
        QCOMPARE(card->combo()->currentIndex(), 0);  // the card choice is cleared too
        QCOMPARE(fx.statuses.last(), QStringLiteral("All tweaks off — press Save to Steam to keep it."));
        QCOMPARE(profile->combo()->currentText(), QStringLiteral("Default"));
        QVERIFY(PageFixture::choose(profile, QStringLiteral("Custom")));
        QCOMPARE(fx.preview(), QStringLiteral("%command% -console"));
        QCOMPARE(profile->combo()->currentText(), QStringLiteral("Default"));  // the real key again
    }

    // The slider settles on the nearest step of 5 after a value is set: 47 becomes 45, 48 becomes
    // 50.
    void sharpness_slider_rounds_to_steps_of_five() {
        MachineSetup setup;
        setup.layers = {"vkbasalt"};
        PageFixture fx(setup);
        fx.open("620");
        fx.click_switch(fx.row(QStringLiteral("Image Sharpening")));
        Row* strength = fx.row(QStringLiteral("Sharpness (%)"));
        QVERIFY(fx.shown(strength));
        QCOMPARE(strength->slider()->value(), 50);
        strength->slider()->setValue(47);
        QCOMPARE(strength->slider()->value(), 45);
        // The configuration file's name carries the rounded 45, not the 47 that was set.
        QVERIFY(fx.preview().contains(QStringLiteral("kestrune-cas-45.conf")));
        strength->slider()->setValue(48);
        QCOMPARE(strength->slider()->value(), 50);
        strength->slider()->setFocus();
        // A page key moves the slider by 25, from 50 to 75, which is again a step of 5.
        QTest::keyClick(strength->slider(), Qt::Key_PageUp);
        QCOMPARE(strength->slider()->value(), 75);
        // Switching the effect off hides its slider and takes the VKBASALT words out of the
        // preview, so a strength left behind has no effect on the line.
        fx.click_switch(fx.row(QStringLiteral("Image Sharpening")));
        QVERIFY(!fx.shown(strength));
        QVERIFY(!fx.preview().contains(QStringLiteral("VKBASALT")));
    }

    void frame_rate_cap_and_slider() {
        PageFixture fx;
        fx.open("620");
        fx.click_switch(fx.row(QStringLiteral("Frame Rate Target Control")));
        Row* cap = fx.row(QStringLiteral("Max FPS"));
        QVERIFY(fx.shown(cap));
        QCOMPARE(cap->slider()->value(), 60);  // no refresh rate known
        cap->slider()->setFocus();
        // One arrow key is one frame, 60 to 61, unlike the steps of 5 on the sharpness slider.
        QTest::keyClick(cap->slider(), Qt::Key_Right);
        QCOMPARE(cap->slider()->value(), 61);
        QVERIFY(fx.preview().contains(QStringLiteral("61")));
        fx.open("lutris:2");  // Celeste runs natively: no cap
        // Looked up after the second open(), so the switch and its note are the ones shown for
        // this game.
        Row* rate = fx.row(QStringLiteral("Frame Rate Target Control"));
        QVERIFY(!rate->toggle()->isEnabled());
        QCOMPARE(rate->note->text(),
                 QStringLiteral("Only for Windows games — use the game's own limiter, or Gamescope's refresh rate."));
    }

    void vsync_choice_sets_and_clears_present_mode() {
        PageFixture fx;
        fx.open("620");
        Row* vsync = fx.row(QStringLiteral("Wait for Vertical Refresh"));
        QVERIFY(PageFixture::choose(vsync, QStringLiteral("Enhanced Sync")));
        QVERIFY(fx.preview().contains(QStringLiteral("MESA_VK_WSI_PRESENT_MODE=mailbox")));
        QVERIFY(PageFixture::choose(vsync, QStringLiteral("Use application setting")));
        // With no tweak and no argument left the preview is empty, not a bare %command%.
        QCOMPARE(fx.preview(), QString());
    }

    // Super Resolution works through Gamescope: a quality level switches it on and fills in the
    // game and screen sizes. For a 1920 × 1080 screen, Quality gives 1920 / 1.5 = 1280 by 1080 /
    // 1.5 = 720, and Performance gives half of each side, 960 × 540.
    void super_resolution_quality_then_disabled() {
        PageFixture fx;
        fx.open("620");
        Row* upscale = fx.row(QStringLiteral("Super Resolution"));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Quality")));
        QVERIFY(fx.row(QStringLiteral("Gamescope"))->toggle()->isChecked());
        QVERIFY(fx.preview().startsWith(QStringLiteral("gamescope ")));
        QVERIFY(fx.preview().contains(QStringLiteral("-w 1280 -h 720")));
        QVERIFY(fx.preview().contains(QStringLiteral("-W 1920 -H 1080")));
        // The Gamescope sub-row shows the size the preset chose, so the two controls cannot
        // disagree.
        QCOMPARE(fx.row(QStringLiteral("Game Resolution"))->combo()->currentText(), QStringLiteral("1280 × 720"));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Balanced")));
        // 1920 / 1.7 is about 1129.4 and 1080 / 1.7 about 635.3; the expected 1128 and 634 are the
        // even numbers just below.
        QVERIFY(fx.preview().contains(QStringLiteral("-w 1128 -h 634")));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Performance")));
        QVERIFY(fx.preview().contains(QStringLiteral("-w 960 -h 540")));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Disabled")));
        // The preset had switched Gamescope on by itself and nothing else was changed there, so
        // Disabled switches it off again and the line is empty.
        QVERIFY(!fx.row(QStringLiteral("Gamescope"))->toggle()->isChecked());
        QCOMPARE(fx.preview(), QString());
    }

    // Disabled takes back what the preset brought, but must not throw away a Gamescope value the
    // user chose.
    void disabled_keeps_gamescope_that_differs_from_the_defaults() {
        PageFixture fx;
        fx.open("620");
        Row* upscale = fx.row(QStringLiteral("Super Resolution"));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Quality")));
        // 144 Hz differs from the 60 Hz Gamescope starts with; this one difference is why
        // Gamescope stays on below.
        QVERIFY(PageFixture::choose(fx.row(QStringLiteral("Refresh Rate")), QStringLiteral("144 Hz")));
        // The refresh rate is no part of a quality level, so changing it leaves Quality selected.
        QCOMPARE(upscale->combo()->currentText(), QStringLiteral("Quality"));
        QVERIFY(PageFixture::choose(upscale, QStringLiteral("Disabled")));
        QVERIFY(fx.row(QStringLiteral("Gamescope"))->toggle()->isChecked());
        // The preset's own share does go: FSR is off and the game resolution follows the screen
        // again.
        QVERIFY(!fx.row(QStringLiteral("Gamescope FSR"))->toggle()->isChecked());
        QCOMPARE(fx.row(QStringLiteral("Game Resolution"))->combo()->currentText(), QStringLiteral("Same as screen"));
        // Gamescope is on without a preset's values, so neither Disabled nor a quality level would
        // describe it.
        QCOMPARE(upscale->combo()->currentText(), QStringLiteral("Custom (see Gamescope)"));
        QVERIFY(fx.preview().contains(QStringLiteral("-r 144")));
    }

    void gamescope_switch_and_sub_rows() {
        PageFixture fx;
        fx.open("620");
        fx.click_switch(fx.row(QStringLiteral("Gamescope")));
        QVERIFY(fx.shown(fx.row(QStringLiteral("Screen Resolution"))));
        QCOMPARE(fx.row(QStringLiteral("Refresh Rate"))->combo()->currentText(), QStringLiteral("60 Hz"));
        QVERIFY(fx.row(QStringLiteral("Fullscreen"))->toggle()->isChecked());
        QVERIFY(PageFixture::choose(fx.row(QStringLiteral("Refresh Rate")), QStringLiteral("120 Hz")));
        fx.click_switch(fx.row(QStringLiteral("HDR in Gamescope")));
        QVERIFY(fx.preview().contains(QStringLiteral("-r 120")));
        QVERIFY(fx.preview().contains(QStringLiteral("--hdr-enabled")));
        // One click drops the wrapper with its arguments, including the 120 Hz and HDR just set,
        // and hides the sub-rows.
        fx.click_switch(fx.row(QStringLiteral("Gamescope")));
        QVERIFY(!fx.shown(fx.row(QStringLiteral("Screen Resolution"))));
        QCOMPARE(fx.preview(), QString());
    }

    // What a save writes and the user's own words show under the sections, with Expert closed,
    // and follow every change.
    void preview_line_without_opening_expert() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"1091500", "gamemoderun %command% -skipStartScreen"}});
        fx.open("1091500");
        // findChild() gives null when the page has no such widget, hence the check before use.
        // This test never calls open_expanders(), so the line has to be visible without it.
        auto* line = fx.page->findChild<pages::GamePreviewLine*>();
        QVERIFY(line && fx.shown(line));
        QCOMPARE(line->command_label()->text(), fx.preview());
        // gamemoderun is recognised as a setting and is not listed here; only the game argument
        // counts as the user's own words.
        QCOMPARE(line->own_label()->text(), QStringLiteral("Your own words — game arguments: -skipStartScreen · edit them under Expert"));
        fx.click_switch(fx.group_row(QStringLiteral("overlay")));
        QCOMPARE(line->command_label()->text(), fx.preview());
        QVERIFY(line->command_label()->text().contains(QStringLiteral("mangohud")));
    }

    void optimize_twice_keeps_the_card_and_adds_nothing_twice() {
        PageFixture fx(with_gpus("amd_hybrid"));
        // The argument is in the stored line already, so the count at the end can show whether
        // Optimize repeats it.
        testing_support::write_localconfig(fx.launchers().user_config, {{"1091500", "%command% -skipStartScreen"}});
        fx.open("1091500");
        Row* card = fx.row(QStringLiteral("Graphics Card"));
        QVERIFY(PageFixture::choose(card, card->combo()->itemText(1)));
        QPushButton* optimize = fx.button(QStringLiteral("✦  Optimize"));
        QVERIFY(optimize->isEnabled());
        fx.click(optimize);
        const QString once = fx.preview();
        // The status names what Optimize changed.
        QCOMPARE(fx.statuses.last(), QStringLiteral("✦  Recommended settings: turned on Bigger shader cache (10 GB), GameMode, "
                                                    "Skip the game's launcher — press Save to Steam to keep them."));
        QCOMPARE(fx.row(QStringLiteral("Graphics Profile"))->combo()->currentText(), QStringLiteral("✦ Recommended"));
        fx.click(optimize);
        // A second Optimize has to find nothing left to add: the whole line is compared, not just
        // the parts it set.
        QCOMPARE(fx.preview(), once);
        QVERIFY(once.contains(QStringLiteral("DRI_PRIME=")));
        QVERIFY(once.contains(QStringLiteral("-skipStartScreen")));
        QCOMPARE(once.count(QStringLiteral("-skipStartScreen")), 1);
    }

    // Optimize adds the profile's settings and keeps the user's own that the profile does not
    // set (a frame cap stays), and says so.
    void optimize_keeps_the_users_own_settings() {
        MachineSetup setup;
        // The profile is written through a hook of the setup, so it is part of the data the
        // fixture is built with. Here "recommended" is a list of option ids.
        setup.prepare_data = [](const fs::path& data) {
            std::ofstream(data / "profiles" / "portal_2.json")
                << R"({"app_id": "620", "name": "Portal 2", "recommended": ["gamemode"]})";
        };
        PageFixture fx(setup);
        fx.open("620");
        Row* cap = fx.row(QStringLiteral("Frame Rate Target Control"));
        QVERIFY(cap && cap->toggle()->isEnabled());
        fx.click_switch(cap);
        const QString capped = fx.preview();
        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        QVERIFY(cap->toggle()->isChecked());
        QVERIFY(fx.preview().contains(QStringLiteral("gamemoderun")));
        // Only the words with an equals sign, the variables the cap had set, are looked for one by
        // one, because Optimize may put new words between them. A failure prints the missing word.
        for (const QString& part : capped.split(u' ')) {
            if (part.contains(u'=')) QVERIFY2(fx.preview().contains(part), qPrintable(part));
        }
        QCOMPARE(fx.statuses.last(), QStringLiteral("✦  Recommended settings: turned on GameMode; kept your frame cap 60 FPS — press "
                                                    "Save to Steam to keep them."));
    }

    // A downloaded profile asking for a variable Kestrune does not know gets nothing of it, and
    // the page says how much of the profile was left out and why.
    void optimize_leaves_out_unknown_variables_and_says_so() {
        MachineSetup setup;
        setup.prepare_data = [](const fs::path& data) {
            // Here "recommended" is a launch line instead of a list of ids, with one unknown
            // variable and one known argument.
            std::ofstream(data / "profiles" / "portal_2.json")
                << R"({"app_id": "620", "name": "Portal 2", "recommended": "PROTON_REMOTE_DEBUG_CMD=/tmp/x.exe %command% -novid"})";
        };
        PageFixture fx(setup);
        fx.open("620");
        // The page reports the left-out entry as soon as the game is open, before Optimize is
        // pressed; the tooltip names the entry and the reason.
        QLabel* provenance = fx.label_with(QStringLiteral("1 of its entries is not applied here."));
        QVERIFY(provenance);
        QVERIFY(provenance->toolTip().startsWith(
            QStringLiteral("PROTON_REMOTE_DEBUG_CMD=/tmp/x.exe — PROTON_REMOTE_DEBUG_CMD is not a setting Kestrune knows")));
        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        QCOMPARE(fx.statuses.last(), QStringLiteral("✦  Recommended settings: turned on Skip intro videos — press Save to Steam to "
                                                    "keep them. 1 profile entry was not applied."));
        // One refused entry does not discard the profile: the known argument is still applied.
        QVERIFY(fx.preview().contains(QStringLiteral("-novid")));
        QVERIFY(!fx.preview().contains(QStringLiteral("PROTON_REMOTE_DEBUG_CMD")));
    }

    void undo_reads_the_launcher_again() {
        PageFixture fx;
        fx.open("1091500");
        fx.click_switch(fx.group_row(QStringLiteral("overlay")));
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
        QVERIFY(fx.button(QStringLiteral("Undo"))->isEnabled());
        fx.click(fx.button(QStringLiteral("Undo")));
        // The stored line is back in full, so the group's change is gone and the gamemoderun that
        // was there before stays.
        QCOMPARE(fx.preview(), QStringLiteral("gamemoderun %command%"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        QCOMPARE(fx.statuses.last(), QStringLiteral("Changes undone."));
    }

    void copy_puts_the_preview_on_the_clipboard() {
        PageFixture fx;
        fx.open("1091500");
        fx.open_expanders();
        fx.click(fx.button(QStringLiteral("Copy")));
        // The whole list is compared, so opening the page and its expanders must not have reported
        // anything before the copy.
        QCOMPARE(fx.statuses, QStringList{QStringLiteral("Copied.")});
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc output has to be included after it, at the
// end of the file.
KESTRUNE_QTEST(TestGamePageEdit)

}  // namespace test_game_page_edit

#include "test_game_page_edit.moc"
