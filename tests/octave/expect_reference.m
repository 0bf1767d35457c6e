function expect_reference(label, ref, out, flag, info)
  % Requires the MEX outputs to be those of the direct solve in ref. Both
  % run the same code on the same data, so only rounding-level differences
  % are tolerated; solvetime and fevalstime are measurements and are not
  % compared.

  % SPDX-License-Identifier: BSD-2-Clause
  near = @(a, b) all(abs(a(:) - b(:)) <= 1e-12 * max(1, abs(b(:))));
  if flag ~= ref.exitflag
    error('%s: exit flag %g, direct solve %g', label, flag, ref.exitflag);
  end
  names = fieldnames(ref.output);
  for k = 1:numel(names)
    if ~near(out.(names{k}), ref.output.(names{k}))
      error('%s: %s differs from the direct solve', label, names{k});
    end
  end
  if nargin < 5
    return;
  end
  names = fieldnames(ref.info);
  for k = 1:numel(names)
    if ~near(info.(names{k}), ref.info.(names{k}))
      error('%s: info.%s = %.17g, direct solve %.17g', label, names{k}, ...
            info.(names{k}), ref.info.(names{k}));
    end
  end
end
