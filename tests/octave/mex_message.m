function msg = mex_message(err)
  % The gateway's own text of an error: the host prefixes it with the
  % function's name.

  % SPDX-License-Identifier: BSD-2-Clause
  prefix = 'solver_QUOLEX3_mex: ';
  msg = err.message;
  if strncmp(msg, prefix, numel(prefix))
    msg = msg(numel(prefix) + 1:end);
  end
end
