# Replaces the installed bundle with the built one. Run by the install_vst3 target.
if(DEFINED ENV{QUILLO_VST3_DIR} AND NOT "$ENV{QUILLO_VST3_DIR}" STREQUAL "")
    set(target_dir "$ENV{QUILLO_VST3_DIR}")
else()
    set(target_dir "$ENV{HOME}/.vst3")
endif()
get_filename_component(name "${BUNDLE}" NAME)
file(MAKE_DIRECTORY "${target_dir}")
# Copy beside the old bundle first, then swap, so a failed copy leaves the old one in place.
file(REMOVE_RECURSE "${target_dir}/.${name}.new")
file(COPY "${BUNDLE}/" DESTINATION "${target_dir}/.${name}.new")
file(REMOVE_RECURSE "${target_dir}/${name}")
file(RENAME "${target_dir}/.${name}.new" "${target_dir}/${name}")
message(STATUS "installed ${target_dir}/${name}")
