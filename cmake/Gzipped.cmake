# quvo_gzipped(<input> <output>): a rule that writes <output>, <input>
# compressed as Debian installs manual pages and changelogs: gzip -9, with no
# name or time in its header, so that builds agree.
find_program(QUVO_GZIP NAMES gzip REQUIRED)
function(quvo_gzipped input output)
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3.new\" && mv \"$3.new\" \"$3\"" sh
            "${QUVO_GZIP}" "${input}" "${output}"
    DEPENDS "${input}" VERBATIM)
endfunction()
