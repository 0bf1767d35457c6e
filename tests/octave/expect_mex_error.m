function expect_mex_error(label, expected, nout, varargin)
  % Calls solver_QUOLEX3_mex with nout outputs and the given inputs and
  % requires it to fail with exactly the message expected.

  % SPDX-License-Identifier: BSD-2-Clause
  try
    mex_call(nout, varargin{:});
  catch err
    got = mex_message(err);
    if ~strcmp(got, expected)
      error('%s: expected error "%s", got "%s"', label, expected, got);
    end
    return;
  end
  error('%s: expected error "%s", but the call succeeded', label, expected);
end
