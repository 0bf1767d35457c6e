% solver_QUOLEX3_exitflag_message  The meaning of an exit flag as text.
%
%   MSG = solver_QUOLEX3_exitflag_message(EXITFLAG)
%
%   EXITFLAG is the second output of solver_QUOLEX3_mex; MSG is the
%   library's one line of text for it (solver_QUOLEX3_exitflag_message of
%   the C header solver_QUOLEX3.h, whose table says what each flag leaves
%   in OUTPUT and INFO). A value that is no exit flag gives
%   'unknown exit flag'.
%
%   Example:
%     [out, flag] = solver_QUOLEX3_mex(PARAMS);
%     if flag ~= 1, disp(solver_QUOLEX3_exitflag_message(flag)); end

% SPDX-License-Identifier: BSD-2-Clause
