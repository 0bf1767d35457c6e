% solver_QUOLEX3_exitflag_message gives the C library's text of each exit
% flag (written by the reference driver), 'unknown exit flag' for a number
% that is none, and refuses anything but one real numeric scalar.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
for k = 1:rows(ref.messages)
  [flag, expected] = ref.messages{k, :};
  for v = {flag, int32(flag), single(flag)}
    got = solver_QUOLEX3_exitflag_message(v{1});
    if ~ischar(got) || ~strcmp(got, expected)
      error('flag %d (%s): "%s", expected "%s"', flag, class(v{1}), got, expected);
    end
  end
end
unknown = ref.messages{end, 2};
for v = {0.5, NaN, Inf, -1e12}
  if ~strcmp(solver_QUOLEX3_exitflag_message(v{1}), unknown)
    error('%g: not the unknown flag', v{1});
  end
end
for bad = {{}, {1, 2}, {'x'}, {[1 2]}, {1i}, {struct()}}
  try
    solver_QUOLEX3_exitflag_message(bad{1}{:});
    error('quolex3:test', 'accepted a bad call');
  catch err
    if strcmp(err.identifier, 'quolex3:test'), rethrow(err); end
  end
end
[out, flag] = solver_QUOLEX3_mex(ref.params);
if ~strcmp(solver_QUOLEX3_exitflag_message(flag), ref.messages{1, 2})
  error('the reference solve''s flag %d has another text', flag);
end
