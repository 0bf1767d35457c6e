% solver_QUOLEX3_mex  Solve the 10-stage vehicle optimal-control problem.
%
%   [OUTPUT, EXITFLAG, INFO] = solver_QUOLEX3_mex(PARAMS)
%
%   Runs the primal-dual interior-point solver once for the data in the
%   structure PARAMS and returns the ten optimal stage vectors, the exit
%   flag and solve statistics. Each stage vector has 17 entries: 1-8 are
%   the slacks of the soft inequalities, 9-11 the inputs, 12-17 the six
%   states. (Indices here are 1-based, as in MATLAB and Octave.)
%
%   PARAMS, a structure (for a structure array only element 1 is read;
%   fields other than those below are ignored):
%     x0              170 x 1 double. Initial guess of all stage vectors;
%                     entries 17*k+1 ... 17*k+17 are stage k = 0 ... 9.
%                     Of stage 0 only entries 1 ... 11 are used: its states
%                     are xinit. The guess is moved inside the bounds.
%     xinit           6 x 1 double. The measured initial state; it stands
%                     in entries 12 ... 17 of stage 0 during the whole solve.
%     all_parameters  50 x 1 double. Run-time parameters, 5 per stage:
%                     stage k uses entries 5*k+1 ... 5*k+5, which are the
%                     throttle, brake and steering requests that the three
%                     inputs track, the drive-torque gain and the bound on
%                     the front slip angle.
%     solver_timeout  Optional time budget of the solve in seconds. Its
%                     first element, element (1,1), is used: any numeric or
%                     logical class, full or sparse, converted to double; a
%                     complex value gives its real part. Other classes
%                     (char, cell, structure, ...) are rejected with an
%                     error. A value below 1e-15, 0 and negative
%                     values included, means no budget. THE BUDGET PERSISTS:
%                     when the field is missing or empty ([]), the value of
%                     the last call that gave one stays in force (no budget
%                     after the module is loaded). Pass 0 to remove it.
%   The three required fields must be full (non-sparse) double column
%   vectors of exactly these sizes; of a complex value only the real part
%   is used. They are checked in the order x0, xinit, all_parameters, and
%   the first failure ends the call with an error naming the field.
%
%   OUTPUT, a 1 x 1 structure with the fields x01, x02, ..., x10, in this
%   order: 17 x 1 double each, the stage vectors of stages 0 ... 9. x01
%   holds stage 0's 11 variables followed by xinit. OUTPUT is returned also
%   when no output is requested (as ans).
%
%   EXITFLAG, a double: the solver's exit flag, 1 when the solution is
%   optimal. The table of flags, and of what each leaves in OUTPUT and INFO,
%   is in the C header solver_QUOLEX3.h ("Exit flags"); what a solve does not
%   write repeats the previous call's value. -100 (busy) is not expected
%   here: MATLAB and Octave call the gateway one at a time.
%   A failing solve is not an error: its flag is returned. Before the first
%   solve after loading, all stored values are zero, so a first call that
%   fails returns zeros in OUTPUT and in the unwritten INFO fields.
%
%   INFO, a 1 x 1 structure with the fields, in this order (1 x 1 double
%   each):
%     it          completed iterations
%     it2opt      always 0
%     res_eq      largest absolute dynamics residual
%     res_ineq    largest absolute inequality residual
%     rsnorm      largest absolute stationarity residual
%     rcompnorm   largest absolute complementarity residual
%     pobj        objective value at the iterate last evaluated
%     mu          barrier parameter last set
%     solvetime   seconds spent in the solve
%     fevalstime  seconds spent evaluating the model
%   Fields that a solve does not write keep the values of the previous
%   call (zero after loading).
%
%   The module keeps its records, and with them the time budget, for as
%   long as it stays loaded in the host process; in GNU Octave even
%   clear solver_QUOLEX3_mex does not reset them. To remove a budget, pass
%   solver_timeout = 0. The module is not re-entrant.
%
%   Example: a straight run at 15 m/s with light throttle. The guess
%   repeats the measured state in every stage, with small slacks and the
%   inputs at the driver's requests (throttle, brake, steering = p(1:3)).
%     xinit = [0; 15/0.2765; 15/0.2765; 0; 15; 0];
%     p = [0.2; 0; 0.05; 600; 0.1];
%     PARAMS.x0 = repmat([0.01 * ones(8, 1); p(1:3); xinit], 10, 1);
%     PARAMS.xinit = xinit;
%     PARAMS.all_parameters = repmat(p, 10, 1);
%     PARAMS.solver_timeout = 0.05;
%     [out, flag, info] = solver_QUOLEX3_mex(PARAMS);
%     u0 = out.x01(9:11);   % inputs to apply now

% SPDX-License-Identifier: BSD-2-Clause
