% Bad input never brings the host down: a few hundred randomly malformed
% calls (wrong classes and sizes, NaN, Inf, empty, cells, nested
% structures, sparse, complex, integer, logical, char, missing fields,
% wrong numbers of inputs and outputs) each end in one of the gateway's
% own messages or in a solve with a valid exit flag. Fixed seed.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
P = ref.params;
reset_budget(P);
rand('seed', 20261231);
randn('seed', 20261231);

usage = "Type 'help solver_QUOLEX3_mex' for details.";
known = {["This function requires exactly 1 input: PARAMS struct.\n", usage], ...
         ["This function returns at most 3 outputs.\n", usage], ...
         'PARAMS must be a structure.', ...
         'PARAMS.solver_timeout must be numeric or logical.'};
fields = {'x0', 'xinit', 'all_parameters'};
sizes = {'[170 x 1]', '[6 x 1]', '[50 x 1]'};
for f = 1:3
  known = [known, {['PARAMS.', fields{f}, ' not found'], ...
                   ['PARAMS.', fields{f}, ' must be a double.'], ...
                   ['PARAMS.', fields{f}, ' must be a full (non-sparse) matrix.'], ...
                   ['PARAMS.', fields{f}, ' must be of size ', sizes{f}]}];
end
flags = [1, 0, 2, -12, -5, -6, -7];

function v = pick(c)
  v = c{randi(numel(c))};
end

function v = special_values(n)
  % Finite values of every scale mixed with NaN and Inf.
  v = randn(n, 1) .* 10 .^ randi([-3, 3], n, 1);
  hit = rand(n, 1) < 0.1;
  v(hit) = pick({NaN, Inf, -Inf, 0, 1e300, -1e300, realmin});
end

function v = malformed(n)
  % A value meant to stand where an n x 1 double is required.
  switch randi(18)
    case 1, v = special_values(n);                     % right size, wild values
    case 2, v = special_values(n).';                   % row
    case 3, v = special_values(max(0, n + pick({-1, 1, -n, 7})));
    case 4, v = [];
    case 5, v = zeros(n, 0);
    case 6, v = single(special_values(n));
    case 7, v = pick({@int8, @uint8, @int16, @uint16, @int32, @uint32, @int64, @uint64})(special_values(n));
    case 8, v = rand(n, 1) > 0.5;
    case 9, v = repmat('a', n, 1);
    case 10, v = num2cell(special_values(n));
    case 11, v = struct('x0', special_values(n), 'inner', struct('a', {1, 2}));
    case 12, v = sparse(special_values(n));
    case 13, v = sparse(randi(3), randi(3));
    case 14, v = complex(special_values(n), special_values(n));
    case 15, v = sparse(complex(special_values(n), 1));
    case 16, v = reshape(special_values(2 * n), n, 1, 2);
    case 17, v = {};
    case 18, v = @sin;
  end
end

function Q = mutate(P, fields)
  Q = P;
  for m = 1:randi(3)
    r = rand();
    if r < 0.55
      f = fields{randi(3)};
      Q.(f) = malformed(numel(P.(f)));
    elseif r < 0.65
      f = fields{randi(3)};
      if isfield(Q, f), Q = rmfield(Q, f); end
    elseif r < 0.9
      Q.solver_timeout = pick({malformed(1), 0, -1, NaN, Inf, 1e-9, 1e-3, int8(-1), ...
                               true, 'x', {1}, sparse(1, 1), complex(1e-3, 1), []});
    else
      Q.(pick({'extra', 'X0', 'nested'})) = malformed(3);
    end
  end
end

calls = 400;
rejected = 0;
seen_flags = [];
for i = 1:calls
  nout = pick({0, 1, 1, 2, 3, 3, 3, 3, 4});
  r = rand();
  if r < 0.8
    args = {mutate(P, fields)};
  elseif r < 0.88
    args = {pick({42, 'PARAMS', {P}, [], @sin, int8(1), sparse(1), true, 1i})};
  elseif r < 0.94
    S = repmat(mutate(P, fields), randi([0, 2]), randi(2));
    args = {S};
  else
    args = pick({{}, {P, P}, {P, 1, 2}});
  end
  try
    results = cell(1, nout);
    [results{:}] = mex_call(nout, args{:});
  catch err
    msg = mex_message(err);
    if ~any(strcmp(msg, known))
      error('call %d: unexpected error "%s"', i, err.message);
    end
    rejected += 1;
    continue;
  end
  if nout >= 2
    if ~(isscalar(results{2}) && any(results{2} == flags))
      error('call %d: exit flag %s is none of the documented ones', i, mat2str(results{2}));
    end
    seen_flags(end + 1) = results{2};
  end
  if nout >= 1 && ~(isstruct(results{1}) && numel(fieldnames(results{1})) == 10)
    error('call %d: the solution is not a 10-field structure', i);
  end
end

% The host is alive and the module still solves the reference problem.
reset_budget(P);
[out, flag, info] = solver_QUOLEX3_mex(P);
expect_reference('after the malformed calls', ref, out, flag, info);
printf('malformed input: %d calls, %d rejected, %d solved; exit flags seen: %s\n', ...
       calls, rejected, calls - rejected, mat2str(unique(seen_flags)));
