% Checks of the call and of the three required fields: every message, the
% order of the checks, and what the gateway ignores.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
P = ref.params;
reset_budget(P);

nrhs_msg = "This function requires exactly 1 input: PARAMS struct.\nType 'help solver_QUOLEX3_mex' for details.";
nlhs_msg = "This function returns at most 3 outputs.\nType 'help solver_QUOLEX3_mex' for details.";
struct_msg = 'PARAMS must be a structure.';

without = @(s, varargin) rmfield(s, varargin);
with = @(s, name, value) setfield(s, name, value);

% Call shape and PARAMS itself: {label, outputs requested, inputs, message}.
call_cases = {
  'no input',                     1, {},                 nrhs_msg
  'two inputs',                   1, {P, P},             nrhs_msg
  'no input, four outputs',       4, {},                 nrhs_msg
  'four outputs',                 4, {P},                nlhs_msg
  'four outputs, not a struct',   4, {42},               nlhs_msg
  'four outputs, empty struct',   4, {struct()},         nlhs_msg
  'number',                       1, {42},               struct_msg
  'no outputs, char',             0, {'x0'},             struct_msg
  'cell holding PARAMS',          3, {{P}},              struct_msg
  'empty matrix',                 2, {[]},               struct_msg
};
for i = 1:rows(call_cases)
  [label, nout, args, msg] = call_cases{i, :};
  expect_mex_error(label, msg, nout, args{:});
end

% The required fields, checked in the order x0, xinit, all_parameters;
% within a field presence, class double, full storage, size. A field that
% fails one check is not examined further and later fields not at all.
x0_size = 'PARAMS.x0 must be of size [170 x 1]';
xinit_size = 'PARAMS.xinit must be of size [6 x 1]';
ap_size = 'PARAMS.all_parameters must be of size [50 x 1]';
bad_rest = with(with(P, 'xinit', 'bad'), 'all_parameters', single(1));
field_cases = {
  'x0 missing',                  without(P, 'x0'),                          'PARAMS.x0 not found'
  'x0 missing, others bad',      without(bad_rest, 'x0'),                   'PARAMS.x0 not found'
  'x0 missing, xinit missing',   without(P, 'x0', 'xinit'),                 'PARAMS.x0 not found'
  'x0 single',                   with(P, 'x0', single(P.x0)),               'PARAMS.x0 must be a double.'
  'x0 single, wrong size',       with(P, 'x0', single(1)),                  'PARAMS.x0 must be a double.'
  'x0 int32',                    with(P, 'x0', int32(P.x0)),                'PARAMS.x0 must be a double.'
  'x0 logical',                  with(P, 'x0', true(170, 1)),               'PARAMS.x0 must be a double.'
  'x0 char',                     with(P, 'x0', repmat('a', 170, 1)),        'PARAMS.x0 must be a double.'
  'x0 cell',                     with(P, 'x0', num2cell(P.x0)),             'PARAMS.x0 must be a double.'
  'x0 struct',                   with(P, 'x0', struct('x0', P.x0)),         'PARAMS.x0 must be a double.'
  'x0 sparse logical',           with(P, 'x0', sparse(P.x0 > 0)),           'PARAMS.x0 must be a double.'
  'x0 single, others bad',       with(bad_rest, 'x0', single(P.x0)),        'PARAMS.x0 must be a double.'
  'x0 sparse',                   with(P, 'x0', sparse(P.x0)),               'PARAMS.x0 must be a full (non-sparse) matrix.'
  'x0 sparse, wrong size',       with(P, 'x0', sparse(3, 3)),               'PARAMS.x0 must be a full (non-sparse) matrix.'
  'x0 sparse complex',           with(P, 'x0', sparse(P.x0 * 1i)),          'PARAMS.x0 must be a full (non-sparse) matrix.'
  'x0 1x170 row',                with(P, 'x0', P.x0.'),                     x0_size
  'x0 169x1',                    with(P, 'x0', P.x0(1:169)),                x0_size
  'x0 171x1',                    with(P, 'x0', [P.x0; 0]),                  x0_size
  'x0 170x2',                    with(P, 'x0', [P.x0, P.x0]),               x0_size
  'x0 170x1x2',                  with(P, 'x0', cat(3, P.x0, P.x0)),         x0_size
  'x0 empty',                    with(P, 'x0', []),                         x0_size
  'x0 scalar',                   with(P, 'x0', 0),                          x0_size
  'x0 wrong size, others bad',   with(bad_rest, 'x0', 1),                   x0_size
  'xinit missing',               without(P, 'xinit'),                       'PARAMS.xinit not found'
  'xinit missing, ap bad',       with(without(P, 'xinit'), 'all_parameters', 'bad'), 'PARAMS.xinit not found'
  'xinit single',                with(P, 'xinit', single(P.xinit)),         'PARAMS.xinit must be a double.'
  'xinit single, ap bad',        bad_rest,                                  'PARAMS.xinit must be a double.'
  'xinit sparse',                with(P, 'xinit', sparse(P.xinit)),         'PARAMS.xinit must be a full (non-sparse) matrix.'
  'xinit 1x6 row',               with(P, 'xinit', P.xinit.'),               xinit_size
  'xinit 7x1, ap missing',       with(without(P, 'all_parameters'), 'xinit', [P.xinit; 0]), xinit_size
  'all_parameters missing',      without(P, 'all_parameters'),              'PARAMS.all_parameters not found'
  'all_parameters uint8',        with(P, 'all_parameters', uint8(P.all_parameters)), 'PARAMS.all_parameters must be a double.'
  'all_parameters sparse',       with(P, 'all_parameters', sparse(P.all_parameters)), 'PARAMS.all_parameters must be a full (non-sparse) matrix.'
  'all_parameters 1x50 row',     with(P, 'all_parameters', P.all_parameters.'), ap_size
  'all_parameters 5x10',         with(P, 'all_parameters', reshape(P.all_parameters, 5, 10)), ap_size
  'all_parameters 0x1',          with(P, 'all_parameters', zeros(0, 1)),    ap_size
};
for i = 1:rows(field_cases)
  [label, params, msg] = field_cases{i, :};
  expect_mex_error(label, msg, 1, params);
  expect_mex_error([label, ', three outputs'], msg, 3, params);
end

% A structure array: only element 1 is read, whatever the others hold.
S = repmat(P, 2, 3);
S(2).x0 = 'bad';
S(6).xinit = [];
[out, flag, info] = solver_QUOLEX3_mex(S);
expect_reference('structure array', ref, out, flag, info);
S = repmat(P, 1, 2);
S(1).xinit = single(S(1).xinit);
expect_mex_error('structure array, element 1 bad', 'PARAMS.xinit must be a double.', 1, S);
expect_mex_error('empty structure array', 'PARAMS.x0 not found', 1, repmat(P, 0, 1));

% Extra fields are ignored, wherever they stand.
E = P;
E.extra = 'ignored';
E.X0 = zeros(3);
E.nested = struct('x0', single(1));
E = orderfields(E);
[out, flag, info] = solver_QUOLEX3_mex(E);
expect_reference('extra fields', ref, out, flag, info);

% A complex double contributes its real part.
C = P;
C.x0 = complex(P.x0, ones(170, 1));
C.xinit = complex(P.xinit, -ones(6, 1));
[out, flag, info] = solver_QUOLEX3_mex(C);
expect_reference('complex fields', ref, out, flag, info);

printf('input checks: %d call cases, %d field cases passed\n', rows(call_cases), rows(field_cases));
