# Registers one CTest test per test source of a test executable: the suites a source defines run in one
# process, since starting a sanitized test program (loading its libraries, registering its globals, the leak
# check at exit) costs more than most suites' cases. Run by CTest before the tests (the executable's include
# file, see kv_add_tests): lists the executable's tests, writes the add_test() calls to CTEST_FILE and includes
# it. The executable is listed again only when it is newer than CTEST_FILE.
#
# Inputs: EXECUTABLE, CTEST_FILE, NAME_PREFIX, SUITE_MAP (a file of "<suite> <source>" lines: the test source
# that defines the suite), WORKING_DIRECTORY, TIMEOUT, ENVIRONMENT and ENVIRONMENT_MODIFICATION (lists),
# SPLIT_SUITES (suites whose cases are registered one by one, so that CTest can overlap their waits).
# A test is named <NAME_PREFIX>:<source>, for example kv_foundation:net/http_client, a suite whose source is
# unknown <NAME_PREFIX>:<suite>, and a case of a split suite <NAME_PREFIX>:<source>:<suite>.<case>.

function(kv_write_test_suites)
  execute_process(
    COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    file(WRITE "${CTEST_FILE}"
         "add_test([==[${NAME_PREFIX}:listing]==] \"${EXECUTABLE}\" --gtest_list_tests)\n")
    message(WARNING "Listing the tests of ${EXECUTABLE} failed (${result}): ${listing_errors}")
    return()
  endif()

  set(sources "")
  if(EXISTS "${SUITE_MAP}")
    file(STRINGS "${SUITE_MAP}" map_lines)
    foreach(line ${map_lines})
      string(REPLACE " " ";" pair "${line}")
      list(GET pair 0 suite)
      list(GET pair 1 source)
      set(source_of_${suite} "${source}")
    endforeach()
  endif()

  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(groups "")
  set(split_prefix "")
  foreach(line ${lines})
    # Case lines are indented by two spaces (a comment may follow for parameterised tests); they count only
    # under a suite that is split.
    if(line MATCHES "^  ([^ #]+)" AND split_prefix)
      set(case "${CMAKE_MATCH_1}")
      if(NOT case MATCHES "^DISABLED_")
        kv_append_test(script "${split_prefix}.${case}" "${split_suite}.${case}")
      endif()
      continue()
    endif()
    # Suite lines start in the first column and end in a dot (a comment may follow for typed tests).
    if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(split_prefix "")
    if(suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    # Parameterised suites are listed as <prefix>/<suite>, typed ones as <suite>/<index>.
    string(REGEX REPLACE "^.*/([^/]+)$" "\\1" plain "${suite}")
    string(REGEX REPLACE "/[0-9]+$" "" plain_typed "${suite}")
    string(REGEX REPLACE "^.*/" "" plain_typed "${plain_typed}")
    if(DEFINED source_of_${plain})
      set(group "${NAME_PREFIX}:${source_of_${plain}}")
    elseif(DEFINED source_of_${plain_typed})
      set(group "${NAME_PREFIX}:${source_of_${plain_typed}}")
    else()
      set(group "${NAME_PREFIX}:${suite}")
    endif()
    # (list(FIND) rather than IN_LIST: CTest includes this file without the project's policies.)
    list(FIND SPLIT_SUITES "${plain}" split_plain)
    list(FIND SPLIT_SUITES "${plain_typed}" split_typed)
    if(split_plain GREATER -1 OR split_typed GREATER -1)
      set(split_prefix "${group}:${suite}")
      set(split_suite "${suite}")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${group}" key)
    if(NOT DEFINED filter_of_${key})
      list(APPEND groups "${group}")
      set(filter_of_${key} "${suite}.*")
    else()
      string(APPEND filter_of_${key} ":${suite}.*")
    endif()
  endforeach()
  foreach(group ${groups})
    string(MAKE_C_IDENTIFIER "${group}" key)
    kv_append_test(script "${group}" "${filter_of_${key}}")
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
endfunction()

# Appends to <script_var> a test <name> that runs the cases matching <filter>.
function(kv_append_test script_var name filter)
  set(script "${${script_var}}")
  string(APPEND script
         "add_test([==[${name}]==] \"${EXECUTABLE}\" [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
         "TIMEOUT ${TIMEOUT} ENVIRONMENT [==[${ENVIRONMENT}]==] "
         "ENVIRONMENT_MODIFICATION [==[${ENVIRONMENT_MODIFICATION}]==])\n")
  set(${script_var} "${script}" PARENT_SCOPE)
endfunction()

kv_write_test_suites()
