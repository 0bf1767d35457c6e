% The three outputs: made for every number of outputs requested, with
% their field names in order, sizes and classes, and the values of a
% direct solve on the same PARAMS.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
P = ref.params;
reset_budget(P);
solution_names = arrayfun(@(k) sprintf('x%02d', k), 1:10, 'UniformOutput', false)';
info_names = {'it'; 'it2opt'; 'res_eq'; 'res_ineq'; 'rsnorm'; 'rcompnorm'; 'pobj'; 'mu'; ...
              'solvetime'; 'fevalstime'};

function check_struct(label, s, names, rows_each)
  % A real 1 x 1 structure with exactly these fields in this order, each a
  % full real double of rows_each x 1.
  if ~isstruct(s) || ~isequal(size(s), [1, 1])
    error('%s: not a 1 x 1 structure', label);
  end
  if ~isequal(fieldnames(s), names)
    error('%s: fields %s', label, strjoin(fieldnames(s)', ' '));
  end
  for k = 1:numel(names)
    v = s.(names{k});
    if ~isa(v, 'double') || ~isreal(v) || issparse(v) || ~isequal(size(v), [rows_each, 1])
      error('%s.%s: class %s, size %s', label, names{k}, class(v), mat2str(size(v)));
    end
  end
end

% No output requested: the solution is still made and lands in ans.
clear ans;
solver_QUOLEX3_mex(P);
if ~exist('ans', 'var'), error('nlhs 0: no solution assigned to ans'); end
check_struct('ans', ans, solution_names, 17);
expect_reference('nlhs 0', ref, ans);

out = solver_QUOLEX3_mex(P);
check_struct('nlhs 1', out, solution_names, 17);
expect_reference('nlhs 1', ref, out);

[out, flag] = solver_QUOLEX3_mex(P);
check_struct('nlhs 2', out, solution_names, 17);
if ~isa(flag, 'double') || ~isequal(size(flag), [1, 1]) || ~isreal(flag)
  error('nlhs 2: exit flag of class %s, size %s', class(flag), mat2str(size(flag)));
end
expect_reference('nlhs 2', ref, out, flag);

[out, flag, info] = solver_QUOLEX3_mex(P);
check_struct('nlhs 3 solution', out, solution_names, 17);
check_struct('nlhs 3 info', info, info_names, 1);
expect_reference('nlhs 3', ref, out, flag, info);
if ref.exitflag ~= 1
  error('the reference problem does not solve (exit %g)', ref.exitflag);
end
if info.it2opt ~= 0, error('it2opt = %g', info.it2opt); end
if info.it < 1 || info.it ~= fix(info.it), error('it = %g', info.it); end
if ~(info.solvetime > 0 && info.fevalstime > 0 && info.fevalstime <= info.solvetime)
  error('solvetime %g, fevalstime %g', info.solvetime, info.fevalstime);
end
% Stage 0 carries xinit in its last six entries, unchanged.
if ~isequal(out.x01(12:17), P.xinit)
  error('x01(12:17) is not xinit');
end

% The driving scenarios: each call's outputs are those of its direct solve.
for i = 1:numel(ref.scenarios)
  sc = ref.scenarios(i);
  [out, flag, info] = solver_QUOLEX3_mex(sc.params);
  expect_reference(sc.name, sc, out, flag, info);
  if ~isequal(out.x01(12:17), sc.params.xinit), error('%s: x01(12:17) is not xinit', sc.name); end
end

printf('outputs: nlhs 0 to 3, names, sizes and reference values (%d scenarios) passed\n', ...
       numel(ref.scenarios));
