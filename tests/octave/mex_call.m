function varargout = mex_call(nout, varargin)
  % Calls solver_QUOLEX3_mex with nout outputs requested (0 ... 4) and the
  % given inputs; returns those outputs.

  % SPDX-License-Identifier: BSD-2-Clause
  if nout == 0
    solver_QUOLEX3_mex(varargin{:});
    varargout = {};
  else
    [varargout{1:nout}] = solver_QUOLEX3_mex(varargin{:});
  end
end
