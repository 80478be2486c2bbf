# SPDX-License-Identifier: MIT
# Writes a section 1 man page from a program's --help output:
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=x.y.z -DOUTPUT=page -P help-to-man.cmake
# The help text becomes the DESCRIPTION, kept as the program lays it out.
foreach(var PROGRAM NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "help-to-man: -D${var}=... is missing")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "help-to-man: '${PROGRAM} --help' exited with ${status} and printed:\n${help}")
endif()

# roff: a backslash is written \e, a hyphen \- (so that options copy and paste as typed), and a
# line that starts with a control character is protected by \&.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")
string(TOUPPER "${NAME}" title)
if(NOT help MATCHES "\n$")
  string(APPEND help "\n")
endif()

file(WRITE "${OUTPUT}" ".TH ${title} 1 \"\" \"nodepart ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${help}.fi
")
