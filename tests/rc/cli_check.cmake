# Runs pm-rc as the build does and checks its exit status and what it leaves
# on disk. Arguments: PMRC (the program), DATA (tests/rc/data), WORK (scratch).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# A malformed script: exit 1, file:line on stderr, and no output, even where
# an earlier run left one.
set(out "${WORK}/malformed_res.cpp")
file(WRITE "${out}" "stale")
execute_process(COMMAND "${PMRC}" "${DATA}/malformed.rc" -o "${out}"
  RESULT_VARIABLE status ERROR_VARIABLE stderr)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "malformed script: exit status ${status}, expected 1")
endif()
if(NOT stderr MATCHES "malformed\\.rc:6: error: ")
  message(FATAL_ERROR "malformed script: stderr was: ${stderr}")
endif()
if(EXISTS "${out}")
  message(FATAL_ERROR "malformed script: ${out} was left behind")
endif()

# A good script: exit 0 and the output, with no temporary file beside it.
set(out "${WORK}/sample_res.cpp")
execute_process(COMMAND "${PMRC}" -I "${DATA}/include" "${DATA}/sample.rc" -o "${out}"
  RESULT_VARIABLE status ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sample script: exit status ${status}: ${stderr}")
endif()
file(READ "${out}" text)
if(NOT text MATCHES "PmModuleResources")
  message(FATAL_ERROR "sample script: output lacks the table")
endif()
file(GLOB leftovers "${WORK}/.*")
if(leftovers)
  message(FATAL_ERROR "temporary files left behind: ${leftovers}")
endif()

# With -d, the files the output depends on, in make's form: the script and
# the header it includes, found through -I.
set(out "${WORK}/dir with space/sample_res.cpp")
file(MAKE_DIRECTORY "${WORK}/dir with space")
execute_process(COMMAND "${PMRC}" -I "${DATA}/include" "${DATA}/sample.rc" -o "${out}"
  -d "${out}.d" RESULT_VARIABLE status ERROR_VARIABLE stderr)
if(NOT status EQUAL 0 OR NOT EXISTS "${out}.d")
  message(FATAL_ERROR "depfile: exit status ${status}, ${out}.d written: ${stderr}")
endif()
file(READ "${out}.d" deps)
string(REPLACE " " "\\ " escaped_out "${out}")
if(NOT deps STREQUAL "${escaped_out}: ${DATA}/sample.rc \\\n  ${DATA}/include/sample_ids.h\n")
  message(FATAL_ERROR "depfile: wrote\n${deps}")
endif()

# A missing include directory makes the script malformed, not the usage.
execute_process(COMMAND "${PMRC}" "${DATA}/sample.rc" -o "${WORK}/noinc.cpp"
  RESULT_VARIABLE status ERROR_VARIABLE stderr)
if(NOT status EQUAL 1 OR NOT stderr MATCHES "sample\\.rc:3: error: cannot find include file 'sample_ids\\.h'")
  message(FATAL_ERROR "missing include: exit status ${status}: ${stderr}")
endif()

# --table names the table and keeps it out of the exports.
set(out "${WORK}/own_res.cpp")
execute_process(COMMAND "${PMRC}" -I "${DATA}/include" "${DATA}/sample.rc" -o "${out}"
  --table OwnResources RESULT_VARIABLE status ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--table: exit status ${status}: ${stderr}")
endif()
file(READ "${out}" text)
if(NOT text MATCHES "visibility\\(\"hidden\"\\)\\)\\) constinit const PmResourceTable OwnResources = "
   OR text MATCHES "PmModuleResources")
  message(FATAL_ERROR "--table: the table is not named and hidden:\n${text}")
endif()

# Wrong usage: exit 2, and nothing written.
foreach(args "" "${DATA}/sample.rc" "-o;${WORK}/x.cpp" "--bogus;${DATA}/sample.rc;-o;${WORK}/x.cpp"
             "${DATA}/sample.rc;${DATA}/sample.rc;-o;${WORK}/x.cpp" "-I"
             "-I;${DATA}/include;${DATA}/sample.rc;-o;${WORK}/x.cpp;--table"
             "-I;${DATA}/include;${DATA}/sample.rc;-o;${WORK}/x.cpp;--table;2tables"
             "-I;${DATA}/include;${DATA}/sample.rc;-o;${WORK}/x.cpp;--table;a;--table;b")
  execute_process(COMMAND "${PMRC}" ${args} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 2)
    message(FATAL_ERROR "usage '${args}': exit status ${status}, expected 2")
  endif()
endforeach()
if(EXISTS "${WORK}/x.cpp")
  message(FATAL_ERROR "a usage error wrote output")
endif()

execute_process(COMMAND "${PMRC}" --help RESULT_VARIABLE status OUTPUT_VARIABLE stdout)
if(NOT status EQUAL 0 OR NOT stdout MATCHES "usage: pm-rc")
  message(FATAL_ERROR "--help: exit status ${status}: ${stdout}")
endif()
