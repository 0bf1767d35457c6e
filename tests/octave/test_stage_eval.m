% solver_QUOLEX3_stage_eval gives the stage callback's values bit for bit
% (written by the reference driver for stages 0 and 9), [] dynamics for the
% last stage, and refuses a bad stage, vector or call.

% SPDX-License-Identifier: BSD-2-Clause
ref = quolex3_reference();
shapes = {'cost', [1 1]; 'gradient', [17 1]; 'dynamics', [6 1]; ...
          'dynamics_jacobian', [6 17]; 'inequalities', [16 1]; 'inequalities_jacobian', [16 17]};
for k = [0 9]
  r = ref.(sprintf('stage%d', k));
  got = cell(1, 6);
  [got{:}] = solver_QUOLEX3_stage_eval(k, r.z, r.p);
  for i = 1:6
    expected = r.(shapes{i, 1});
    if ~isempty(expected), expected = reshape(expected, shapes{i, 2}); end
    if ~isequal(got{i}, expected) || ~isa(got{i}, 'double')
      error('stage %d, %s: not the callback''s values', k, shapes{i, 1});
    end
  end
end
% One output only is the cost; a row vector is taken as well.
c = solver_QUOLEX3_stage_eval(0, ref.stage0.z', ref.stage0.p');
if ~isequal(c, ref.stage0.cost), error('row vectors: another cost'); end
z = ref.stage0.z; p = ref.stage0.p;
bad = {{-1, z, p}, {10, z, p}, {0.5, z, p}, {NaN, z, p}, {0, z(1:16), p}, {0, z, [p; 0]}, ...
       {0, single(z), p}, {0, z, 1i * p}, {0, z}, {'0', z, p}};
for i = 1:numel(bad)
  try
    solver_QUOLEX3_stage_eval(bad{i}{:});
    error('quolex3:test', 'bad call %d accepted', i);
  catch err
    if strcmp(err.identifier, 'quolex3:test'), rethrow(err); end
  end
end
