# SPDX-License-Identifier: BSD-2-Clause
# Runs the sine-with-dwell demo twice for 2 s of simulated time, in C++ and in
# Octave through the MEX gateways, and checks that every solve of the Octave
# run is optimal and that both runs are the same, bit for bit.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${DEMO} --duration 2 --quiet --no-plot --out ${WORK_DIR}/cpp
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "C++ demo failed (${rc}):\n${out}\n${err}")
endif()
set(script "
addpath('${MEX_DIR}'); addpath('${EXAMPLES_DIR}');
s = closed_loop(2, true, '${WORK_DIR}/octave.csv');
a = dlmread('${WORK_DIR}/octave.csv', ',', 1, 0);
b = dlmread('${WORK_DIR}/cpp/trajectory.csv', ',', 1, 0);
if ~isequal(size(a), size(b)), error('row counts differ: %d and %d', size(a, 1), size(b, 1)); end
bad = find(a(:, 14) ~= 1);
if ~isempty(bad), error('solves not optimal at t = %s', mat2str(a(bad, 1)')); end
% Both plants compute with the solver's own model (the stage callback, through
% solver_QUOLEX3_stage_eval in Octave): every column but the two times agrees
% bit for bit.
same = [1:15, 18:19];
d = max(max(abs(a(:, same) - b(:, same))));
printf('largest difference between the runs (times aside): %.3g\\n', d);
if ~isequal(a(:, same), b(:, same)), error('the Octave and C++ runs differ by %g', d); end
")
set(octave_command ${OCTAVE})
if(OCTAVE_PRELOAD)
  set(octave_command ${CMAKE_COMMAND} -E env LD_PRELOAD=${OCTAVE_PRELOAD} ASAN_OPTIONS=detect_leaks=0
      ${OCTAVE})
endif()
execute_process(COMMAND ${octave_command} --no-gui --norc --quiet --eval "${script}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Octave demo failed (${rc}):\n${out}\n${err}")
endif()
