% A solve that stops before its first iteration with -6 (NaN in the model
% at the initial point) or -5 (the multiplier estimate cannot be
% factorised) writes neither the solution nor solvetime: the outputs
% repeat the previous call's, and zeros on the first call after loading.
% Run in a fresh Octave process, before any other call of the module.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
P = ref.params;
zero_solution = cell2struct(repmat({zeros(17, 1)}, 10, 1), ...
  arrayfun(@(k) sprintf('x%02d', k), 1:10, 'UniformOutput', false), 1);

function Q = with_value(P, field, index, value)
  Q = P;
  Q.(field)(index) = value;
end

% NaN where the model is evaluated at the initial point (x0 keeps a NaN
% through its projection inside the bounds); an infinite drive-torque gain
% of stage 0 puts Inf into its dynamics Jacobian, which passes the NaN
% test but leaves no factorisable pivot in the estimate.
% {field, index, value, exit flag}
failing = {
  'xinit',          2,  NaN, -6
  'all_parameters', 4,  NaN, -6
  'x0',             40, NaN, -6
  'all_parameters', 4,  Inf, -5
};

% First call after loading: nothing was ever written.
[out, flag, info] = solver_QUOLEX3_mex(with_value(P, 'xinit', 1, NaN));
if flag ~= -6, error('first call: exit %g, expected -6', flag); end
if ~isequal(out, zero_solution), error('first call: the solution is not all zeros'); end
if info.solvetime ~= 0 || info.fevalstime ~= 0 || info.it2opt ~= 0
  error('first call: solvetime %g, fevalstime %g', info.solvetime, info.fevalstime);
end

% After a successful solve every failing call repeats its solution and
% solvetime exactly.
[good, flag, good_info] = solver_QUOLEX3_mex(P);
if flag ~= 1, error('reference solve: exit %g', flag); end
for i = 1:rows(failing)
  [field, index, value, expected] = failing{i, :};
  label = sprintf('%s(%d) = %g', field, index, value);
  [out, flag, info] = solver_QUOLEX3_mex(with_value(P, field, index, value));
  if flag ~= expected
    error('%s: exit %g, expected %g', label, flag, expected);
  end
  if ~isequal(out, good)
    error('%s: the solution differs from the previous call''s', label);
  end
  if info.solvetime ~= good_info.solvetime
    error('%s: solvetime %g, previous call %g', label, info.solvetime, good_info.solvetime);
  end
  if flag == -6 && info.fevalstime ~= 0
    error('%s: fevalstime %g after -6 at the initial point', label, info.fevalstime);
  end
end

% Without a bad value the next call solves again from its own guess.
[out, flag, info] = solver_QUOLEX3_mex(P);
expect_reference('after the failures', ref, out, flag, info);

printf('failed solves: zeros after loading, previous solution kept (%d cases), passed\n', ...
       rows(failing));
