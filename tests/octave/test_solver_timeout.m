% The optional time budget: which values set it, which leave the earlier
% one in place, and its persistence across calls. A budget of 1e-9 s can
% never be met: the solve then stops before its first iteration (exit -12,
% it = 0, mu = 0.1); without a budget the reference problem solves (exit 1).

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
P = ref.params;
reset_budget(P);
unmet = 1e-9;
none = 0;
keep = {'keep'};          % marker: call without the field
int64_bits = typecast(unmet, 'int64');   % the bits of 1e-9 read as an integer

% {label, budget before, solver_timeout of the call (keep: field absent), exit flag}
cases = {
  'missing, none before',       none,  keep,                   1
  'missing, unmet before',      unmet, keep,                   -12
  'empty keeps the earlier',    unmet, [],                     -12
  'empty 0x3 keeps',            unmet, zeros(0, 3),            -12
  'empty cell keeps',           unmet, {},                     -12
  'empty char keeps',           unmet, '',                     -12
  'scalar sets',                none,  unmet,                  -12
  'zero clears',                unmet, 0,                      1
  'negative clears',            unmet, -1,                     1
  'below 1e-15 clears',         unmet, 9e-16,                  1
  'NaN: no stop by time',       none,  NaN,                    1
  'Inf: no stop by time',       none,  Inf,                    1
  'column, first element',      none,  [unmet; 0],             -12
  'row, first element',         none,  [unmet, 0],             -12
  'row, first element zero',    unmet, [0, unmet],             1
  'matrix, element (1,1)',      unmet, [0, unmet; unmet, unmet], 1
  'single sets',                none,  single(unmet),          -12
  'single zero clears',         unmet, single(0),              1
  'int8 zero clears',           unmet, int8(0),                1
  'uint8 zero clears',          unmet, uint8(0),               1
  'int16 negative clears',      unmet, int16(-5),              1
  'uint16 zero clears',         unmet, uint16(0),              1
  'int32 zero clears',          unmet, int32(0),               1
  'uint32 zero clears',         unmet, uint32(0),              1
  'int64 converted, not reinterpreted', none, int64_bits,      1
  'uint64 converted, not reinterpreted', none, typecast(int64_bits, 'uint64'), 1
  'int64 zero clears',          unmet, int64(0),               1
  'logical false clears',       unmet, false,                  1
  'logical true: one second',   unmet, true,                   1
  'complex: real part sets',    none,  complex(unmet, 1),      -12
  'complex: real part zero',    unmet, complex(0, unmet),      1
  'sparse sets',                none,  sparse(unmet),          -12
  'sparse, element (1,1) zero', unmet, sparse([0; unmet]),     1
  'sparse all zero clears',     unmet, sparse(3, 3),           1
  'sparse, (1,1) of many',      none,  sparse([unmet, 1; 2, 0]), -12
  'sparse logical false',       unmet, sparse(false(2, 2)),    1
};
for i = 1:rows(cases)
  [label, before, value, expected] = cases{i, :};
  Q = P;
  Q.solver_timeout = before;
  solver_QUOLEX3_mex(Q);
  Q = P;
  if ~isequal(value, keep)
    Q.solver_timeout = value;
  end
  [out, flag, info] = solver_QUOLEX3_mex(Q);
  if flag ~= expected
    error('%s: exit flag %g, expected %g', label, flag, expected);
  end
  if flag == -12 && (info.it ~= 0 || info.mu ~= 0.1)
    error('%s: exit -12 with it = %g, mu = %g', label, info.it, info.mu);
  end
  if flag == 1
    expect_reference(label, ref, out, flag, info);
  end
end

% Persistence: one budget stays in force over several calls without the
% field, until a call gives a new one.
Q = P;
Q.solver_timeout = unmet;
[~, flag] = solver_QUOLEX3_mex(Q);
for call = 1:3
  [~, flag(end + 1), info] = solver_QUOLEX3_mex(P);
  if info.it ~= 0, error('persistence: it = %g under the unmet budget', info.it); end
end
Q.solver_timeout = 0;
[~, flag(end + 1)] = solver_QUOLEX3_mex(Q);
[~, flag(end + 1)] = solver_QUOLEX3_mex(P);
if ~isequal(flag, [-12, -12, -12, -12, 1, 1])
  error('persistence: exit flags %s', mat2str(flag));
end

% A rejected call never reaches the budget: the earlier value stays.
bad_values = {'char sets nothing', 'abc'; 'cell', {0}; 'struct', struct('t', 0); ...
              'function handle', @sin};
for i = 1:rows(bad_values)
  [label, value] = bad_values{i, :};
  Q = P;
  Q.solver_timeout = unmet;
  solver_QUOLEX3_mex(Q);
  Q.solver_timeout = value;
  expect_mex_error(label, 'PARAMS.solver_timeout must be numeric or logical.', 3, Q);
  [~, flag] = solver_QUOLEX3_mex(P);
  if flag ~= -12, error('%s: the rejected value changed the budget (exit %g)', label, flag); end
end
reset_budget(P);
Q = P;
Q.solver_timeout = unmet;
Q.xinit = single(Q.xinit);
expect_mex_error('bad xinit', 'PARAMS.xinit must be a double.', 1, Q);
[~, flag] = solver_QUOLEX3_mex(P);
if flag ~= 1, error('a call rejected at xinit set the budget (exit %g)', flag); end

printf('solver_timeout: %d cases, persistence and rejections passed\n', rows(cases));
