// Saving the sound from the OS screen's "save" button, through the real plug-in object and editor
// root: the prompt opens in "User/" inside the preset folder when that folder exists, else in the
// preset folder itself; the saved file becomes the current preset and the screen moves to it.
#include "Display.h"
#include "EditorSession.h"
#include "FileUtils.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ScreenSave : public ::testing::Test {
protected:
    void open() {
        g = &s.open();
        screen = s.gui().getDisplay();
        ASSERT_NE(screen, nullptr);
    }
    void clickSave() { s.clickScreenButton(1); }
    // The sound saved under a name that a file (or a link) already has: the prompt asks first.
    void saveOverAndExpectTheQuestion(const char* name) {
        clickSave();
        g->AnswerSavePrompt(name);
        ASSERT_TRUE(g->IsSavePromptOpen());
        EXPECT_TRUE(g->SavePromptAsksToReplace());
    }
    void writePreset(const std::string& rel) { ASSERT_TRUE(s.plug->savePreset(presets + rel, false)); }
    static std::vector<float> sound(const SynthEngine& e) {
        std::vector<float> v;
        for (int i = 0; i < kParamCount; ++i) v.push_back(e.param(i)->getValue());
        return v;
    }

    EditorSession s;
    const std::string presets = presetsDir();
    IGraphicsOffscreen* g = nullptr;
    Display* screen = nullptr;
};

TEST_F(ScreenSave, WritesAPresetInTheUserFolderOrElseThePresetFolder) {
    const struct {
        const char* name;
        bool userFolder;
        const char* folder; // below the preset folder
    } cases[] = {{"no User folder", false, ""}, {"a User folder", true, "User/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(presets);
        writePreset("Factory/Bass.quillo");
        if (c.userFolder) std::filesystem::create_directories(presets + "User");
        open();
        s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.3125f);
        s.plug->engine.param(ParamIndex::Op1Fm)->setNormalized(0.71f);
        s.plug->setEditCount(3);

        clickSave();
        ASSERT_TRUE(g->IsSavePromptOpen());
        EXPECT_EQ(g->SavePromptFolder(), presets + c.folder);
        ASSERT_TRUE(g->AnswerSavePrompt("Warm Pad"));
        EXPECT_FALSE(g->IsSavePromptOpen());
        g->Tick();

        const std::string rel = std::string(c.folder) + "Warm Pad.quillo";
        ASSERT_TRUE(fileExists(presets + rel));
        EXPECT_EQ(s.plug->getCurrentPresetName(), rel);
        EXPECT_EQ(s.plug->getEditCount(), 0);
        EXPECT_FALSE(screen->editedMarker);
        // The list was read again and the cursor stands on the new file.
        ASSERT_NE(screen->cursor, nullptr);
        EXPECT_EQ(screen->cursor->path(screen->presetsNode), rel);
        EXPECT_NE(std::find(screen->presetList.begin(), screen->presetList.end(), removeExtension(rel)),
                  screen->presetList.end());

        // A fresh engine reading the file gets the same sound.
        SynthEngine scratch;
        ASSERT_TRUE(s.plug->openPreset(presets + rel, &scratch, false));
        EXPECT_EQ(sound(scratch), sound(s.plug->engine));
        s.close();
    }
}

TEST_F(ScreenSave, ARefusedNameAsksAgainAndWritesNothing) {
    std::filesystem::remove_all(presets); // not even the User folder a first run lays out
    open();
    clickSave();
    ASSERT_TRUE(g->IsSavePromptOpen());
    for (const char* bad : {"../escape", "sub/name", ".hidden"}) {
        SCOPED_TRACE(bad);
        g->AnswerSavePrompt(bad);
        EXPECT_TRUE(g->IsSavePromptOpen()) << "the prompt asks again";
        EXPECT_FALSE(g->SavePromptMessage().empty());
    }
    EXPECT_TRUE(listFiles(presets).empty());
    EXPECT_FALSE(std::filesystem::exists(s.root() + "escape.quillo"));
    EXPECT_EQ(s.plug->getCurrentPresetName(), "");

    // A plain name then goes through, with the extension added once; there is no User folder.
    g->AnswerSavePrompt("Keys.quillo");
    EXPECT_FALSE(g->IsSavePromptOpen());
    EXPECT_TRUE(fileExists(presets + "Keys.quillo"));
    EXPECT_FALSE(fileExists(presets + "Keys.quillo.quillo"));
    EXPECT_FALSE(std::filesystem::exists(presets + "User"));
}

TEST_F(ScreenSave, ReplacingAFileAsksFirst) {
    s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.2f);
    writePreset("User/Mine.quillo");
    const std::vector<char> before = readFile(presets + "User/Mine.quillo");
    open();
    s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.9f);
    ASSERT_NO_FATAL_FAILURE(saveOverAndExpectTheQuestion("Mine"));
    EXPECT_EQ(readFile(presets + "User/Mine.quillo"), before) << "nothing written before the answer";

    // Declining keeps the old file; confirming replaces it.
    g->PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g->SavePromptAsksToReplace());
    EXPECT_EQ(readFile(presets + "User/Mine.quillo"), before);
    g->AnswerSavePrompt("Mine");
    ASSERT_TRUE(g->SavePromptAsksToReplace());
    g->PressKey(kVK_RETURN);
    EXPECT_FALSE(g->IsSavePromptOpen());
    SynthEngine scratch;
    ASSERT_TRUE(s.plug->openPreset(presets + "User/Mine.quillo", &scratch, false));
    EXPECT_FLOAT_EQ(scratch.param(ParamIndex::Cutoff)->getNormalized(),
                    s.plug->engine.param(ParamIndex::Cutoff)->getNormalized());
}

// A preset kept as a link to a drive not mounted yet is the user's: saving over it asks first, and
// asked or not ("Save as Default" never asks), the link stays a link. The bytes land on its
// target when the target's folder is there; otherwise the save fails, and says so.
TEST_F(ScreenSave, ALinkThatLeadsNowhereIsAskedAboutAndStaysALink) {
    for (bool targetFolder : {true, false}) {
        SCOPED_TRACE(targetFolder ? "its target's folder is there" : "its drive is not mounted");
        TempFolder elsewhere;
        const std::string folder = elsewhere / (targetFolder ? "dotfiles/" : "drive/dotfiles/");
        if (targetFolder) elsewhere.makeFolder("dotfiles");
        const std::string mine = presets + "User/Mine.quillo";
        std::filesystem::create_directories(presets + "User");
        std::filesystem::remove(mine);
        std::filesystem::remove(initPresetPath());
        ASSERT_EQ(symlink((folder + "Mine.quillo").c_str(), mine.c_str()), 0);
        ASSERT_EQ(symlink((folder + "init.quillo").c_str(), initPresetPath().c_str()), 0);
        s.plug->setCurrentPresetName("");
        open();
        s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.9f);

        ASSERT_NO_FATAL_FAILURE(saveOverAndExpectTheQuestion("Mine"));
        g->PressKey(kVK_RETURN);
        EXPECT_FALSE(g->IsSavePromptOpen());
        g->Tick();
        EXPECT_EQ(g->IsMessageBoxOpen(), !targetFolder);
        if (g->IsMessageBoxOpen()) {
            EXPECT_EQ(g->MessageBoxText(), "couldn't save preset: " + mine);
            g->PressKey(kVK_RETURN);
        }
        EXPECT_EQ(s.plug->getCurrentPresetName(), targetFolder ? "User/Mine.quillo" : "");

        g->Tick(0.5);
        g->Click(kScreenRect.L + 66, kScreenRect.T + 24); // the screen's middle row opens the menu
        ASSERT_TRUE(g->ChoosePopupItem("Save as Default"));
        g->Tick();
        EXPECT_EQ(g->IsMessageBoxOpen(), !targetFolder);
        if (g->IsMessageBoxOpen()) {
            EXPECT_EQ(g->MessageBoxText(), "couldn't save preset: " + initPresetPath());
        }

        for (const std::string& link : {mine, initPresetPath()}) {
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
            SynthEngine scratch;
            EXPECT_EQ(s.plug->openPreset(link, &scratch, false), targetFolder) << link;
            if (targetFolder) {
                EXPECT_FLOAT_EQ(scratch.param(ParamIndex::Cutoff)->getNormalized(), 0.9f);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "drive"));
        s.close();
    }
}

TEST_F(ScreenSave, CancellingChangesNothing) {
    std::filesystem::remove_all(presets); // not even the User folder a first run lays out
    open();
    s.plug->setEditCount(2);
    clickSave();
    ASSERT_TRUE(g->IsSavePromptOpen());
    g->PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g->IsSavePromptOpen());
    EXPECT_TRUE(listFiles(presets).empty());
    EXPECT_FALSE(std::filesystem::exists(presets + "User"));
    EXPECT_EQ(s.plug->getEditCount(), 2);
}

} // namespace
