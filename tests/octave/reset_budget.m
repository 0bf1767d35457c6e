function reset_budget(params)
  % Clears a time budget left by an earlier call: the module keeps
  % solver_timeout between calls.

  % SPDX-License-Identifier: BSD-2-Clause
  params.solver_timeout = 0;
  solver_QUOLEX3_mex(params);
end
