// The editor root's two loaders: the theme file and the preset map's list of presets.
#include "GuiBase.h"

#include "DataFolders.h"
#include "FileUtils.h"
#include "PluginFM.h"
#include "Resources.h"

#include <cstdio>

void GuiBase::loadThemeFile(std::string fileName) {
    const std::string path = themeDir() + fileName;
    // Only a plain name inside the theme folder is read; anything else counts as unreadable.
    const std::string text = isPlainFileName(fileName) ? readTextFile(path) : std::string();
    if (!text.empty()) {
        plugin->parseTheme(text, true);
        plugin->setSetting("ui_theme", fileName);
    } else {
        std::fprintf(stderr, "Quillo ERROR: failed to load theme data from path=%s, using defaults\n",
                     path.c_str());
        if (const ResourceEntry* theme = findResource("theme_default.txt"))
            plugin->parseTheme(reinterpret_cast<const char*>(theme->data), theme->size, true);
    }
    plugin->notifyPresetChanged(false);
}
