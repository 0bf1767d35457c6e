function summary = closed_loop(duration, quiet, csvfile, amplitude)
% CLOSED_LOOP  Sine-with-dwell at 80 km/h under the MPC, through solver_QUOLEX3_mex.
%
%   closed_loop                 runs 6 s of simulated time and prints the summary
%   closed_loop(duration)       simulated time in seconds
%   closed_loop(duration, true) one dot per 10 samples instead of a line per sample
%   closed_loop(duration, quiet, csvfile)  also writes the trajectory as CSV
%   closed_loop(duration, quiet, csvfile, amplitude)  steering amplitude (rad)
%
% The plant integrates the model's continuous-time rates, (phi(z) - state)/0.02
% of its Euler step (phi from the solver's own model, solver_QUOLEX3_stage_eval),
% with RK4 at 2 ms; z(12), the previous steering, is held
% over a sample and takes the applied steering at its end. Every 20 ms one
% solve, warm-started with the previous plan shifted by one stage, gives the
% inputs of the first stage. Put the folder holding the MEX files on the path
% first (for example build/release/mex).

% SPDX-License-Identifier: BSD-2-Clause

if nargin < 1 || isempty(duration), duration = 6; end
if nargin < 2 || isempty(quiet), quiet = false; end
if nargin < 3, csvfile = ''; end
if nargin < 4 || isempty(amplitude), amplitude = 0.12; end

if exist('solver_QUOLEX3_mex', 'file') ~= 3
    here = fileparts(mfilename('fullpath'));
    addpath(fullfile(here, '..', 'build', 'release', 'mex'));
end

ts = 0.02;                   % sample time and model step (s)
set_speed = 80 / 3.6;        % m/s
drive_gain = 1000;           % p(4): drive torque at full throttle (N m)
slip_bound = 0.1;            % p(5): bound on the front slip angle (rad)
n = round(duration / ts);

x = [0; set_speed / 0.2765; set_speed / 0.2765; 0; set_speed; 0];  % z(12:17)
plan = [];
traj = zeros(n, 19);
for i = 1:n
    t = (i - 1) * ts;
    req = driver(t, x(5), set_speed, amplitude);
    p = [req; drive_gain; slip_bound];
    if isempty(plan)
        plan = repmat([1e-3 * ones(8, 1); req; x], 1, 10);
    else
        plan = plan(:, [2:10, 10]);            % shift by one stage
    end
    PARAMS.x0 = plan(:);
    PARAMS.xinit = x;
    PARAMS.all_parameters = repmat(p, 10, 1);
    PARAMS.solver_timeout = 0;
    started = tic;
    [output, exitflag, info] = solver_QUOLEX3_mex(PARAMS);
    solvetime = info.solvetime;
    if exitflag == -5 || exitflag == -6
        solvetime = toc(started);   % these exits do not write solvetime
    end

    solved = [output.x01, output.x02, output.x03, output.x04, output.x05, ...
              output.x06, output.x07, output.x08, output.x09, output.x10];
    usable = any(exitflag == [1, 0, 2, -12]) && all(isfinite(solved(:)));
    if usable
        plan = solved;
    end
    u = min(max(plan(9:11, 1), [0; 0; -pi/6]), [1; 1; pi/6]);

    traj(i, :) = [t, req', u', x', exitflag, info.it, solvetime, info.fevalstime, ...
                 info.pobj, ~usable];
    if quiet
        if mod(i, 10) == 0, fprintf('.'); end
    else
        fprintf('t %6.2f s  exit %3d  it %3d  solve %7.3f ms\n', t, exitflag, info.it, ...
                1e3 * solvetime);
    end
    x = plant_sample(x, u, p);
end
if quiet, fprintf('\n'); end

summary = summarise(traj);
print_summary(summary);
if ~isempty(csvfile)
    write_csv(csvfile, traj);
    fprintf('trajectory: %s\n', csvfile);
end
end

% ---- Driver: sine-with-dwell from t = 1 s, coasting from then on ----------
function req = driver(t, speed, set_speed, amplitude)
f = 0.7; dwell = 0.5; start = 1.0; quarter = 0.25 / f;
tau = t - start;
if tau < 0
    d = 0;
elseif tau < 3 * quarter
    d = amplitude * sin(2 * pi * f * tau);
elseif tau < 3 * quarter + dwell
    d = -amplitude;
elseif tau < 4 * quarter + dwell
    d = amplitude * sin(2 * pi * f * (tau - dwell));
else
    d = 0;
end
throttle = 0;
if t < start
    throttle = min(1, max(0, 0.08 + 0.25 * (set_speed - speed)));
end
req = [throttle; 0; min(pi/6, max(-pi/6, d))];
end

% ---- Plant: RK4 at 2 ms on the model's rates ------------------------------
function x = plant_sample(x, u, p)
h = 0.02 / 10;
for s = 1:10
    k1 = rates(x, u, p);
    k2 = rates(x + 0.5 * h * k1, u, p);
    k3 = rates(x + 0.5 * h * k2, u, p);
    k4 = rates(x + h * k3, u, p);
    x = x + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
end
x(1) = u(3);
end

function r = rates(x, u, p)
z = [zeros(8, 1); u; x];
[~, ~, phi] = solver_QUOLEX3_stage_eval(0, z, p);  % the solver's own model
r = [0; (phi(2:6) - x(2:6)) / 0.02];
end

% ---- Summary, as the C++ demo prints it -----------------------------------
function s = summarise(traj)
flags = traj(:, 14);
s.solves = size(traj, 1);
s.exitflags = unique(flags)';
s.counts = arrayfun(@(f) sum(flags == f), s.exitflags);
its = sort(traj(:, 15));
times = sort(traj(:, 16));
s.it_min = its(1); s.it_median = median(its); s.it_max = its(end);
s.time_median = median(times);
s.time_p99 = times(max(1, ceil(0.99 * numel(times))));
s.time_max = times(end);
s.feval_share = sum(traj(:, 17)) / sum(traj(:, 16));
s.fallbacks = sum(traj(:, 19));
s.peak_sideslip = max(abs(traj(:, 11)));
s.peak_yaw_rate = max(abs(traj(:, 13)));
s.final_speed = traj(end, 12);
end

function print_summary(s)
fprintf('\nsolves: %d\nexit flags:', s.solves);
for k = 1:numel(s.exitflags)
    fprintf('  %d: %d (%s)', s.exitflags(k), s.counts(k), solver_QUOLEX3_exitflag_message(s.exitflags(k)));
end
fprintf('\niterations: min %d  median %g  max %d\n', s.it_min, s.it_median, s.it_max);
fprintf('solve time: median %.3f ms  p99 %.3f ms  max %.3f ms\n', 1e3 * s.time_median, ...
        1e3 * s.time_p99, 1e3 * s.time_max);
fprintf('model evaluation: %.1f %% of the solve time\n', 100 * s.feval_share);
if s.fallbacks > 0
    fprintf('samples on the shifted previous plan: %d\n', s.fallbacks);
end
fprintf('vehicle: peak |sideslip| %.4f rad, peak |yaw rate| %.3f rad/s, final speed %.2f m/s\n', ...
        s.peak_sideslip, s.peak_yaw_rate, s.final_speed);
end

function write_csv(file, traj)
fid = fopen(file, 'w');
if fid < 0
    error('closed_loop:csv', 'cannot write %s', file);
end
fprintf(fid, ['t,throttle_request,brake_request,steering_request,throttle,brake,steering,', ...
              'previous_steering,wheel_speed_front,wheel_speed_rear,sideslip,speed,yaw_rate,', ...
              'exitflag,iterations,solvetime,fevalstime,pobj,fallback\n']);
for i = 1:size(traj, 1)
    fprintf(fid, '%.2f', traj(i, 1));
    fprintf(fid, ',%.17g', traj(i, 2:13));
    fprintf(fid, ',%d,%d,%.9g,%.9g,%.17g,%d\n', traj(i, 14:19));
end
fclose(fid);
end
