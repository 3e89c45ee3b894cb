# The VST 3 bundle Quillo.vst3/Contents/x86_64-linux/Quillo.so: the .so carries the bundle's name,
# exports only the module entry points and the factory, and fails to link on a missing symbol.
set(QUILLO_VENDOR_URL "https://vantrel31.example/quillo" CACHE STRING "The maker's web address in the factory information")
set(QUILLO_VENDOR_EMAIL "support@vantrel31.example" CACHE STRING "The maker's contact address in the factory information")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PluginConfig.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QUILLO_VENDOR_URL="${QUILLO_VENDOR_URL}" QUILLO_VENDOR_EMAIL="${QUILLO_VENDOR_EMAIL}")

set(QUILLO_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Quillo.vst3)
add_library(quillo_vst3 MODULE ${QUILLO_MODULE_ENTRY_SOURCE})
target_link_libraries(quillo_vst3 PRIVATE quillo_core)
set_target_properties(quillo_vst3 PROPERTIES
    OUTPUT_NAME Quillo
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${QUILLO_BUNDLE_DIR}/Contents/x86_64-linux
    LINK_DEPENDS ${QUILLO_MODULE_EXPORTS_MAP})
# nodelete: the drawing libraries the editor links (GLib's type system among them) keep state that
# does not survive being unloaded and loaded again, so the module stays mapped once a host loaded it.
target_link_options(quillo_vst3 PRIVATE -Wl,--no-undefined -Wl,-z,defs -Wl,-z,nodelete
                    -Wl,--version-script=${QUILLO_MODULE_EXPORTS_MAP})

# cmake --build --preset release --target install_vst3: copies the bundle into ~/.vst3/
# (or into $QUILLO_VST3_DIR when that is set).
add_custom_target(install_vst3
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${QUILLO_BUNDLE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/InstallBundle.cmake
    DEPENDS quillo_vst3
    VERBATIM)
# cmake --install <build folder> does the same.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DBUNDLE=${QUILLO_BUNDLE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/InstallBundle.cmake)")

# The embedded fonts are under the SIL Open Font License, whose text travels with them.
set(QUILLO_FONT_LICENSE_DIR ${QUILLO_BUNDLE_DIR}/Contents/Resources/FontLicenses)
set(QUILLO_NPM ${PROJECT_SOURCE_DIR}/node_modules)
add_custom_command(TARGET quillo_vst3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLO_FONT_LICENSE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLO_NPM}/@expo-google-fonts/jost/LICENSE_FONT
            ${QUILLO_FONT_LICENSE_DIR}/Jost-OFL.txt
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLO_NPM}/@expo-google-fonts/oxanium/LICENSE_FONT
            ${QUILLO_FONT_LICENSE_DIR}/Oxanium-OFL.txt
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLO_NPM}/@expo-google-fonts/jetbrains-mono/LICENSE_FONT
            ${QUILLO_FONT_LICENSE_DIR}/JetBrainsMono-OFL.txt
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLO_NPM}/@fontsource/courgette/LICENSE
            ${QUILLO_FONT_LICENSE_DIR}/Courgette-OFL.txt
    VERBATIM)
